// Screen-test set-up of the till: the whole gate at a path on a demo backend, with the current
// path shown in a "where" output and the toasts beside it. Commands named in `unavailable`
// answer as a core without their service; `tables` add demo commands; `extra` renders inside
// the router.
import { QueryClientProvider } from '@tanstack/react-query';
import { render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { vi } from 'vitest';
import { createDemoBackend, type DemoCommandTable } from '../shared/demo/backend';
import { installBackend } from '../shared/frame/backend';
import type { Backend } from '../shared/frame/backendTypes';
import { createQueryClient } from '../shared/frame/queryClient';
import { Toaster } from '../shared/ui';
import { Gate } from './gate/Gate';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

export function renderTill(words: string, path: string, unavailable: string[] = [], tables: DemoCommandTable[] = [], extra: ReactNode = null) {
  const b = createDemoBackend(words, { tables });
  const real = b.call.bind(b);
  const call = vi.spyOn(b, 'call').mockImplementation((async (name: string, ...args: unknown[]) => {
    if (unavailable.includes(name)) throw { code: 'unavailable', message: `${name} is not available on this till yet` };
    return (real as (n: string, ...a: unknown[]) => Promise<unknown>)(name, ...args);
  }) as Backend['call']);
  installBackend(b);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <Gate />
        <Where />
        {extra}
      </MemoryRouter>
      <Toaster />
    </QueryClientProvider>,
  );
  return { b, call };
}

/** The path the router is on. */
export const where = () => screen.getByTestId('where').textContent;
