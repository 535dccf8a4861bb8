// The kitchen display's script: the same frame as the till, on its own page under "/kds/".
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Route, Routes } from 'react-router';
import '../shared/styles/base.css';
import { backend } from '../shared/frame/backend';
import { useCoreEvents } from '../shared/frame/events';
import { PageRoot, startPage } from '../shared/frame/PageRoot';
import { StartCard } from '../shared/frame/StartCard';

backend();
startPage();

function Start() {
  useCoreEvents();
  return <StartCard />;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PageRoot
        routes={
          <Routes>
            <Route path="*" element={<Start />} />
          </Routes>
        }
      />
    </StrictMode>,
  );
}
