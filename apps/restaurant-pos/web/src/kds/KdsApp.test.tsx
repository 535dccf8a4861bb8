import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { createDemoBackend } from '../shared/demo/backend';
import { installBackend } from '../shared/frame/backend';
import { createQueryClient } from '../shared/frame/queryClient';
import { createHubBackend, holdsCredential, noteCredential, type StreamLike } from './hubBackend';
import { KdsApp } from './KdsApp';

class Stream implements StreamLike {
  readyState = 1;
  onerror: ((e: Event) => void) | null = null;
  private on = new Map<string, ((e: MessageEvent) => void)[]>();
  addEventListener(type: string, h: (e: MessageEvent) => void) {
    this.on.set(type, [...(this.on.get(type) ?? []), h]);
  }
  close() {
    this.readyState = 2;
  }
  send(type: string) {
    for (const h of this.on.get(type) ?? []) h({ data: '{}', lastEventId: '' } as MessageEvent);
  }
}

/** A hub answering the screen's session and pairing, and its commands from the demo outlet. */
function fakeHub({ paired = false, pairReply = { status: 200, body: {} as unknown } } = {}) {
  const demo = createDemoBackend('unlocked');
  const posts: string[] = [];
  const streams: Stream[] = [];
  let session = paired;
  const reply = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
  // A paired screen's page noted its credential when it paired.
  noteCredential(paired);
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    if (url === '/hub/session' && init?.method === 'POST') {
      posts.push(String(init.body));
      if (pairReply.status === 200) session = true;
      return reply(pairReply.status, pairReply.body);
    }
    if (url === '/hub/session') return session ? reply(200, { clientId: 'c1', scope: { station: 'Hot Kitchen' } }) : reply(401, {});
    const command = url.replace('/hub/x/tavelo_restaurant/rpc/', '');
    try {
      return reply(200, await (demo.call as (n: string, a: unknown) => Promise<unknown>)(command, JSON.parse(String(init?.body ?? '{}'))));
    } catch (e) {
      return reply(400, e);
    }
  });
  vi.stubGlobal('fetch', fetch);
  const hub = createHubBackend({
    fetch,
    openStream: () => {
      const s = new Stream();
      streams.push(s);
      return s;
    },
    setTimer: () => null,
    clearTimer: () => {},
  });
  installBackend(hub);
  return { hub, posts, streams, fetch };
}

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function show(hub: ReturnType<typeof fakeHub>['hub'], pairCode: string | null) {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={['/']}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <KdsApp hub={hub} pairCode={pairCode} />
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('the kitchen display on the hub', () => {
  it('pairs once with the code from the address and opens its station; a revocation brings the form back empty', async () => {
    const { hub, posts, streams, fetch } = fakeHub();
    show(hub, '1234');
    expect(await screen.findByTestId('kds-ticket-KOT-7')).toBeInTheDocument();
    // Never paired, the page did not ask for a session before it paired.
    const asked = fetch.mock.calls.map(([url, init]) => `${init?.method ?? 'GET'} ${url}`).filter((c) => c.endsWith('/hub/session'));
    expect(asked).toEqual(['POST /hub/session', 'GET /hub/session']);
    expect(holdsCredential()).toBe(true);
    expect(screen.getByTestId('where').textContent).toBe('/Hot%20Kitchen');
    expect(screen.getByTestId('kds-board').dataset.view).toBe('Hot Kitchen');
    expect(posts).toEqual(['{"code":"1234"}']);
    act(() => streams.at(-1)!.send('hub://revoked'));
    expect(await screen.findByTestId('kds-pair-revoked')).toBeInTheDocument();
    expect((screen.getByTestId('kds-pair-code') as HTMLInputElement).value).toBe('');
    expect(posts).toHaveLength(1);
    expect(holdsCredential()).toBe(false);
  });

  it('opens the board of a paired screen without pairing; a lost stream shows the hub-down bar until a hello', async () => {
    const { hub, posts, streams } = fakeHub({ paired: true });
    show(hub, '1234');
    expect(await screen.findByTestId('kds-ticket-KOT-7')).toBeInTheDocument();
    expect(posts).toEqual([]);
    expect(screen.queryByTestId('kds-hub-down')).toBeNull();
    const stream = streams.at(-1)!;
    act(() => {
      stream.readyState = 0;
      stream.onerror?.(new Event('error'));
    });
    expect(screen.getByTestId('kds-hub-down')).toBeInTheDocument();
    expect(screen.getByTestId('kds-ticket-KOT-7')).toBeInTheDocument();
    act(() => stream.send('hub://hello'));
    expect(screen.queryByTestId('kds-hub-down')).toBeNull();
  });

  it('takes digits only, pairs with 4 to 8 of them, and shows a refusal as title and message', async () => {
    const { hub, posts } = fakeHub({ pairReply: { status: 400, body: { message: 'Wrong or used code' } } });
    show(hub, null);
    const code = (await screen.findByTestId('kds-pair-code')) as HTMLInputElement;
    const pair = screen.getByTestId('kds-pair-submit') as HTMLButtonElement;
    fireEvent.change(code, { target: { value: '12a' } });
    expect(code.value).toBe('12');
    expect(pair.disabled).toBe(true);
    fireEvent.change(code, { target: { value: '123456789' } });
    expect(code.value).toBe('12345678');
    fireEvent.change(screen.getByTestId('kds-pair-name'), { target: { value: ' Pass ' } });
    fireEvent.click(pair);
    expect((await screen.findByTestId('kds-pair-failure')).textContent).toBe('Pairing code not accepted — Wrong or used code');
    expect(posts).toEqual(['{"code":"12345678","name":"Pass"}']);
  });
});
