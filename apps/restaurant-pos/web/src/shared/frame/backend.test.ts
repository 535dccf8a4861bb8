import { describe, expect, it, vi } from 'vitest';
import { buildBackend, chooseKind, createDeferredBackend, createShellBackend, lateUnsubscribe, type ShellModules } from './backend';
import type { Backend } from './backendTypes';
import { UiError } from './uiError';

function fakeWindow(search: string, bridge: unknown): Window {
  return { location: { search }, __TAVELO_SHELL__: bridge } as unknown as Window;
}

const bridge = { invoke: async () => null, listen: async () => 1, unlisten: () => {} };

describe('choosing the backend', () => {
  it.each([
    ['no bridge', '', undefined, 'mock'],
    ['no bridge, words', '?mock=till,hub-down', undefined, 'mock'],
    ['a bridge', '', bridge, 'shell'],
    ['a bridge with ?mock', '?mock', bridge, 'mock'],
    ['a bridge with ?mock=setup', '?lang=ar&mock=setup', bridge, 'mock'],
    ['a bridge, other parameters', '?lang=ar&theme=dark', bridge, 'shell'],
    ['a bridge without its functions', '', { invoke: 1 }, 'mock'],
  ])('%s', (_label, search, b, kind) => {
    expect(chooseKind(fakeWindow(search, b))).toBe(kind);
    expect(buildBackend(fakeWindow(search, b)).kind).toBe(kind);
  });

  it('builds the demo with the scenario words once its chunk is loaded', async () => {
    const b = buildBackend(fakeWindow('?mock=setup', undefined));
    expect(b.controls).toBeUndefined();
    await b.ready?.();
    expect(b.controls?.state.configured).toBe(false);
    await expect(b.call('app_status')).resolves.toMatchObject({ configured: false });
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the shell backend', () => {
  it('sends the command and normalises its refusal', async () => {
    const invoke = vi.fn(async (name: string) => {
      if (name === 'lock') throw '{"code":"locked","message":"The till is locked"}';
      return { name };
    });
    const modules: ShellModules = { core: async () => ({ invoke }), event: async () => ({ listen: async () => () => {} }) };
    const b = createShellBackend(modules);
    await expect(b.call('app_status', { a: 1 })).resolves.toEqual({ name: 'app_status' });
    expect(invoke).toHaveBeenCalledWith('app_status', { a: 1 });
    const e = await b.call('lock').catch((x: unknown) => x);
    expect(e).toBeInstanceOf(UiError);
    expect(e).toMatchObject({ code: 'locked', message: 'The till is locked' });
  });

  it('a module that fails to load is an internal error', async () => {
    const b = createShellBackend({ core: () => Promise.reject(new Error('no module')), event: () => Promise.reject(new Error('x')) });
    await expect(b.call('app_status')).rejects.toMatchObject({ code: 'internal', message: 'no module' });
  });

  it('an unsubscribe called before the subscription completes still unsubscribes', async () => {
    const registered = deferred<() => void>();
    const undo = vi.fn();
    let deliver: ((p: unknown) => void) | null = null;
    const handler = vi.fn();
    const b = createShellBackend({
      core: async () => ({ invoke: async () => null }),
      event: async () => ({
        listen: (_event, d) => {
          deliver = d;
          return registered.promise;
        },
      }),
    });
    const off = b.listen('orders://changed', handler);
    await vi.waitFor(() => expect(deliver).not.toBeNull());
    off();
    deliver!({ late: true });
    registered.resolve(undo);
    await vi.waitFor(() => expect(undo).toHaveBeenCalledTimes(1));
    expect(handler).not.toHaveBeenCalled();
    off();
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it('hands the payload to the handler and unsubscribes once', async () => {
    const undo = vi.fn();
    const handler = vi.fn();
    let deliver: ((p: unknown) => void) | null = null;
    const off = lateUnsubscribe(async (d) => {
      deliver = d;
      return undo;
    }, handler);
    await vi.waitFor(() => expect(deliver).not.toBeNull());
    deliver!({ a: 1 });
    expect(handler).toHaveBeenCalledWith({ a: 1 });
    await Promise.resolve();
    off();
    off();
    expect(undo).toHaveBeenCalledTimes(1);
    deliver!({ a: 2 });
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe('a backend loaded on first use', () => {
  function fakeLoaded() {
    const handlers = new Set<(p: unknown) => void>();
    const inner: Backend = {
      kind: 'mock',
      call: (async (name: string) => ({ answered: name })) as Backend['call'],
      listen: (_event, h) => {
        handlers.add(h);
        return () => handlers.delete(h);
      },
    };
    return { inner, handlers };
  }

  it('loads once, on the first use, and then serves calls and events', async () => {
    const { inner, handlers } = fakeLoaded();
    const load = vi.fn(async () => inner);
    const b = createDeferredBackend('mock', load);
    expect(load).not.toHaveBeenCalled();
    const handler = vi.fn();
    const off = b.listen('orders://changed', handler);
    await expect(Promise.all([b.call('app_status'), b.call('hub_status')])).resolves.toEqual([{ answered: 'app_status' }, { answered: 'hub_status' }]);
    expect(load).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(handlers.size).toBe(1));
    for (const h of handlers) h({ n: 1 });
    expect(handler).toHaveBeenCalledWith({ n: 1 });
    off();
    expect(handlers.size).toBe(0);
  });

  it('an unsubscribe before the code has loaded still ends the subscription', async () => {
    const { inner, handlers } = fakeLoaded();
    const gate = deferred<Backend>();
    const b = createDeferredBackend('mock', () => gate.promise);
    const off = b.listen('hub://status', () => {});
    off();
    gate.resolve(inner);
    await b.ready?.();
    await Promise.resolve();
    expect(handlers.size).toBe(0);
  });

  it('a chunk that fails to load fails the calls as internal errors', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const b = createDeferredBackend('mock', () => Promise.reject(new Error('chunk missing')));
    b.listen('hub://status', () => {});
    const e = await b.call('app_status').catch((x: unknown) => x);
    expect(e).toBeInstanceOf(UiError);
    expect(e).toMatchObject({ code: 'internal', message: 'chunk missing' });
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
  });
});

describe('the shell modules', () => {
  it('talk to the injected bridge', async () => {
    const unlisten = vi.fn();
    const b = {
      invoke: vi.fn(async () => 'reply'),
      listen: vi.fn(async () => 7),
      unlisten,
    };
    window.__TAVELO_SHELL__ = b;
    try {
      const core = await import('../shell/core');
      const event = await import('../shell/event');
      await expect(core.invoke('app_status', {})).resolves.toBe('reply');
      const off = await event.listen('hub://status', () => {});
      off();
      off();
      expect(unlisten).toHaveBeenCalledTimes(1);
      expect(unlisten).toHaveBeenCalledWith(7);
    } finally {
      delete window.__TAVELO_SHELL__;
    }
  });
});
