// The bridge script the shells inject, run against a fake window: the desktop window's message
// handler, and the headless core's HTTP command channel with its event stream.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { createShellBackend } from '../frame/backend';
import { UiError } from '../frame/uiError';
import type { ShellBridge } from './bridge';

const source = readFileSync(join(__dirname, 'injected.js'), 'utf8');

type FakeWindow = Record<string, unknown> & { __TAVELO_SHELL__?: ShellBridge; __TAVELO_EVENT__?: (e: string, p: unknown) => void };

function runIn(
  win: FakeWindow,
  fetchFn: unknown = undefined,
  eventSource: unknown = undefined,
  readableStream: unknown = ReadableStream,
): FakeWindow {
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  new Function('window', 'fetch', 'EventSource', 'ReadableStream', source)(win, fetchFn, eventSource, readableStream);
  return win;
}

function backendOn(win: FakeWindow) {
  const bridge = win.__TAVELO_SHELL__!;
  return createShellBackend({
    core: async () => ({ invoke: (name, args) => bridge.invoke(name, args) }),
    event: async () => ({
      listen: async (event, handler) => {
        const id = await bridge.listen(event, handler);
        return () => bridge.unlisten(id);
      },
    }),
  });
}

describe('in the app window', () => {
  function nativeWindow(answer: (msg: { name: string; args: unknown }) => unknown) {
    const posted: string[] = [];
    const win: FakeWindow = {
      webkit: {
        messageHandlers: {
          tavelo: {
            postMessage: (text: string) => {
              posted.push(text);
              return Promise.resolve(JSON.stringify(answer(JSON.parse(text))));
            },
          },
        },
      },
    };
    return { win: runIn(win), posted };
  }

  it('sends commands to the message handler and unwraps the reply', async () => {
    const { win, posted } = nativeWindow((m) =>
      m.name === 'lock' ? { ok: false, error: { code: 'locked', message: 'The till is locked' } } : { ok: true, value: { got: m.args } },
    );
    const b = backendOn(win);
    await expect(b.call('shell_info', { a: 1 })).resolves.toEqual({ got: { a: 1 } });
    expect(JSON.parse(posted[0])).toEqual({ name: 'shell_info', args: { a: 1 } });
    const e = await b.call('lock').catch((x: unknown) => x);
    expect(e).toBeInstanceOf(UiError);
    expect(e).toMatchObject({ code: 'locked', message: 'The till is locked' });
  });

  it('gives a refusal of the shell as its text', async () => {
    const { win } = nativeWindow((m) => ({ ok: false, error: `Command ${m.name} not found` }));
    await expect(win.__TAVELO_SHELL__!.invoke('Order_create', {})).rejects.toBe('Command Order_create not found');
    await expect((backendOn(win).call as (n: string) => Promise<unknown>)('Order_create')).rejects.toMatchObject({ code: 'internal', message: 'Command Order_create not found' });
  });

  it('delivers events to the listeners of that event only, until they unlisten', async () => {
    const { win } = nativeWindow(() => ({ ok: true, value: null }));
    const bridge = win.__TAVELO_SHELL__!;
    const orders = vi.fn();
    const hub = vi.fn();
    const id = await bridge.listen('orders://changed', orders);
    await bridge.listen('hub://status', hub);
    win.__TAVELO_EVENT__!('orders://changed', { localIds: ['a'] });
    bridge.unlisten(id);
    win.__TAVELO_EVENT__!('orders://changed', { localIds: ['b'] });
    expect(orders.mock.calls).toEqual([[{ localIds: ['a'] }]]);
    expect(hub).not.toHaveBeenCalled();
  });

  it('keeps a bridge that is already there', () => {
    const existing = { invoke: () => Promise.resolve(1), listen: () => Promise.resolve(1), unlisten: () => {} };
    const win = runIn({ __TAVELO_SHELL__: existing });
    expect(win.__TAVELO_SHELL__).toBe(existing);
  });
});

describe('in a browser on the headless core', () => {
  const TOKEN = 'ab'.repeat(32);

  class FakeEventSource {
    static made: FakeEventSource[] = [];
    readonly handlers = new Map<string, (e: { data: string }) => void>();
    constructor(readonly url: string) {
      FakeEventSource.made.push(this);
    }
    addEventListener(event: string, handler: (e: { data: string }) => void) {
      this.handlers.set(event, handler);
    }
  }

  class FakeStorage {
    readonly items = new Map<string, string>();
    getItem(k: string) {
      return this.items.get(k) ?? null;
    }
    setItem(k: string, v: string) {
      this.items.set(k, v);
    }
  }

  /** A browser window at `hash` on the core's origin, with its address bar and session storage. */
  function browserWindow(hash: string, storage = new FakeStorage()) {
    const replaced: string[] = [];
    const win: FakeWindow = {
      location: { pathname: '/', search: '?lang=ar', hash },
      history: { state: null, replaceState: (_s: unknown, _t: string, url: string) => replaced.push(url) },
      sessionStorage: storage,
    };
    return { win, replaced, storage };
  }

  type Init = { method?: string; headers: Record<string, string>; body?: string; credentials: string };
  const replyFetch = () =>
    vi.fn(async (_url: string, _init: Init) => ({ ok: true, status: 200, json: async () => ({ ok: true, value: 'pos' }) }));

  it('takes the token out of the address and sends it in the header of every command', async () => {
    const { win, replaced, storage } = browserWindow(`#token=${TOKEN}`);
    const fetchFn = replyFetch();
    runIn(win, fetchFn, FakeEventSource);
    expect(replaced).toEqual(['/?lang=ar']);
    expect(storage.items.get('tavelo_token')).toBe(TOKEN);
    await expect(win.__TAVELO_SHELL__!.invoke('shell_info', {})).resolves.toBe('pos');
    const [url, init] = fetchFn.mock.calls[0];
    expect(url).toBe('/__tavelo__/invoke');
    expect(init).toMatchObject({ method: 'POST', credentials: 'omit' });
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: `Bearer ${TOKEN}` });
    expect(JSON.parse(init.body!)).toEqual({ name: 'shell_info', args: {} });
  });

  it('keeps the token of this origin across a reload, and a route after it in the fragment', async () => {
    const storage = new FakeStorage();
    const first = browserWindow(`#token=${TOKEN}&/orders`, storage);
    runIn(first.win, replyFetch(), FakeEventSource);
    expect(first.replaced).toEqual(['/?lang=ar#/orders']);
    const again = browserWindow('#/orders', storage);
    const fetchFn = replyFetch();
    runIn(again.win, fetchFn, FakeEventSource);
    expect(again.replaced).toEqual([]);
    await again.win.__TAVELO_SHELL__!.invoke('app_status', {});
    expect(fetchFn.mock.calls[0][1].headers.Authorization).toBe(`Bearer ${TOKEN}`);
  });

  // A page without the till's token (or with one of an earlier start) is told so, by a code the
  // gate reads; other failures stay the till's.
  it.each([
    ['no token at all', '', 200, { code: 'no_access', message: "this page was opened without the till's token" }, 0],
    ['a token the till refuses', `#token=${TOKEN}`, 401, { code: 'no_access', message: 'the till answered 401' }, 1],
    ['a token the till forbids', `#token=${TOKEN}`, 403, { code: 'no_access', message: 'the till answered 403' }, 1],
    ['another failure', `#token=${TOKEN}`, 500, { code: 'internal', message: 'the till answered 500' }, 1],
  ])('turns a refused request into an error: %s', async (_what, hash, status, error, calls) => {
    const fetchFn = vi.fn(async () => ({ ok: false, status, json: async () => null }));
    const win = runIn(browserWindow(hash).win, fetchFn, FakeEventSource);
    await expect(backendOn(win).call('app_status')).rejects.toMatchObject(error);
    expect(fetchFn).toHaveBeenCalledTimes(calls);
  });

  it('asks nothing of the till without a token, not even its events', async () => {
    const fetchFn = vi.fn(async () => ({ ok: false, status: 401, json: async () => null }));
    const win = runIn(browserWindow('').win, fetchFn, FakeEventSource);
    await win.__TAVELO_SHELL__!.listen('orders://changed', () => {});
    await expect(win.__TAVELO_SHELL__!.invoke('app_status', {})).rejects.toMatchObject({ code: 'no_access' });
    expect(fetchFn).not.toHaveBeenCalled();
  });

  it('reads the event stream through a fetch with the header, frames split anywhere', async () => {
    const chunks = [': connected\n\nevent: update://st', 'atus\ndata: {"state":"error"}\n', '\nevent: qr://changed\ndata: not json\n\n'];
    const encoder = new TextEncoder();
    const calls: [string, Init][] = [];
    const fetchFn = vi.fn(async (url: string, init: Init) => {
      calls.push([url, init]);
      if (calls.length > 1) return new Promise(() => {}); // the reconnection waits for ever
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          for (const chunk of chunks) c.enqueue(encoder.encode(chunk));
          c.close();
        },
      });
      return { ok: true, status: 200, body };
    });
    FakeEventSource.made = [];
    const win = runIn(browserWindow(`#token=${TOKEN}`).win, fetchFn, FakeEventSource);
    const bridge = win.__TAVELO_SHELL__!;
    const seen: unknown[] = [];
    const heard = new Promise<void>((resolve) => {
      void bridge.listen('update://status', (p) => {
        seen.push(p);
        resolve();
      });
    });
    await bridge.listen('qr://changed', (p) => seen.push(['qr', p]));
    await heard;
    expect(FakeEventSource.made).toEqual([]);
    expect(calls[0][0]).toBe('/__tavelo__/events');
    expect(calls[0][1]).toMatchObject({ credentials: 'omit', headers: { Authorization: `Bearer ${TOKEN}` } });
    expect(seen).toEqual([{ state: 'error' }]);
  });

  it('falls back to an event source with the token in the query where a stream cannot be read', async () => {
    FakeEventSource.made = [];
    const win = runIn(browserWindow(`#token=${TOKEN}`).win, vi.fn(), FakeEventSource, null);
    const bridge = win.__TAVELO_SHELL__!;
    const seen: unknown[] = [];
    await bridge.listen('update://status', (p) => seen.push(p));
    await bridge.listen('update://status', (p) => seen.push(['again', p]));
    await bridge.listen('qr://changed', (p) => seen.push(['qr', p]));
    expect(FakeEventSource.made.map((s) => s.url)).toEqual([`/__tavelo__/events?token=${TOKEN}`]);
    const stream = FakeEventSource.made[0];
    stream.handlers.get('update://status')!({ data: '{"state":"error"}' });
    stream.handlers.get('qr://changed')!({ data: 'not json' });
    expect(seen).toEqual([{ state: 'error' }, ['again', { state: 'error' }]]);
  });
});
