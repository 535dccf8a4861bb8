// The till's routes. Until the gate and the screens are in place every path shows the start
// card, which already runs on the frame: events wired, app status read through the backend.
// With "?mock" in the address the component gallery is there too, at "#/gallery".
import { lazy, Suspense } from 'react';
import { Route, Routes } from 'react-router';
import { wantsMock } from '../shared/frame/backend';
import { StartCard } from '../shared/frame/StartCard';
import { useCoreEvents } from '../shared/frame/events';
import { Spinner } from '../shared/ui';

const Gallery = lazy(() => import('./gallery/Gallery'));

function Start() {
  useCoreEvents();
  return <StartCard />;
}

export function TillRoutes({ search = window.location.search }: { search?: string }) {
  return (
    <Routes>
      {wantsMock(search) ? (
        <Route
          path="/gallery"
          element={
            <Suspense fallback={<Spinner />}>
              <Gallery />
            </Suspense>
          }
        />
      ) : null}
      <Route path="*" element={<Start />} />
    </Routes>
  );
}
