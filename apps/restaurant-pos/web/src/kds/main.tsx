// The kitchen display's script: the same frame as the till, on its own page under "/kds/". Its
// backend is chosen once at load: the outlet hub's when the hub serves the page, else the
// shell's in the app window, else the demo. On the hub a pairing code in the address
// ("#pair=1234") is taken and the address left without it.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Route, Routes } from 'react-router';
import '../shared/styles/base.css';
import './kds.css';
import { backend, installBackend } from '../shared/frame/backend';
import { PageRoot, startPage } from '../shared/frame/PageRoot';
import { shellBridge } from '../shared/shell/bridge';
import { createHubBackend, kdsKind, pairCodeOf, type HubBackend } from './hubBackend';
import { KdsApp } from './KdsApp';

const kind = kdsKind(window.location, shellBridge(window) !== null, import.meta.env.VITE_KDS_BACKEND as string | undefined);
let hub: HubBackend | null = null;
let pairCode: string | null = null;
if (kind === 'hub') {
  hub = createHubBackend();
  installBackend(hub);
  pairCode = pairCodeOf(window.location.hash);
  if (pairCode !== null) window.history.replaceState(null, '', window.location.pathname + window.location.search);
} else {
  backend();
}
startPage();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PageRoot
        routes={
          <Routes>
            <Route path="*" element={<KdsApp hub={hub} pairCode={pairCode} />} />
          </Routes>
        }
      />
    </StrictMode>,
  );
}
