// The page root: language and direction before the first render, the theme, the tap guard, the
// one query cache, the hash router with the routes it is given, then the global overlays.
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';
import { HashRouter } from 'react-router';
import { applyDocumentLanguage, startLanguage, useLang } from '../i18n';
import { createQueryClient } from './queryClient';
import { themeStore } from './storage';
import { Toaster } from '../ui';
import { installTapGuard } from '../ui/tapGuard';

export interface PageRootProps {
  /** The router's content (the gate and the routes). */
  routes: ReactNode;
  /** Overlay hosts rendered after the router and before the toaster. */
  overlays?: ReactNode;
  /** Rendered after the toaster (the on-screen keyboard). */
  after?: ReactNode;
  queryClient?: QueryClient;
}

/**
 * Sets language, direction and theme, and makes every tap act on what the finger pressed
 * (`installTapGuard`, before any other listener of the page); call once before the first render.
 */
export function startPage(): void {
  startLanguage();
  themeStore.start();
  installTapGuard(window);
}

function LanguageAttributes() {
  const lang = useLang();
  useEffect(() => {
    applyDocumentLanguage(lang);
  }, [lang]);
  return null;
}

export function PageRoot({ routes, overlays, after, queryClient }: PageRootProps) {
  const [qc] = useState(() => queryClient ?? createQueryClient());
  return (
    <QueryClientProvider client={qc}>
      <LanguageAttributes />
      <HashRouter>
        {routes}
        {overlays}
      </HashRouter>
      <Toaster />
      {after}
    </QueryClientProvider>
  );
}
