// The till's routes. Until the gate and the screens are in place every path shows the start
// card, which already runs on the frame: events wired, app status read through the backend.
import { Route, Routes } from 'react-router';
import { StartCard } from '../shared/frame/StartCard';
import { useCoreEvents } from '../shared/frame/events';

function Start() {
  useCoreEvents();
  return <StartCard />;
}

export function TillRoutes() {
  return (
    <Routes>
      <Route path="*" element={<Start />} />
    </Routes>
  );
}
