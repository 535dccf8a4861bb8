// The till page's script: chooses the backend, sets language and theme, renders the root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/styles/base.css';
import { backend } from '../shared/frame/backend';
import { PageRoot, startPage } from '../shared/frame/PageRoot';
import { PageKeyboard } from '../shared/keyboard/PageKeyboard';
import { TillRoutes } from './TillRoutes';

backend();
startPage();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PageRoot routes={<TillRoutes />} after={<PageKeyboard />} />
    </StrictMode>,
  );
}
