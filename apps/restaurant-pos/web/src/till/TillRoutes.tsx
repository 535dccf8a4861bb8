// The till's routes: the gate for every path. With "?mock" in the address the component
// gallery is there too, at "#/gallery".
import { lazy, Suspense } from 'react';
import { Route, Routes } from 'react-router';
import { wantsMock } from '../shared/frame/backend';
import { Spinner } from '../shared/ui';
import { Gate } from './gate/Gate';
import './till.css';

const Gallery = lazy(() => import('./gallery/Gallery'));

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
      <Route path="*" element={<Gate />} />
    </Routes>
  );
}
