import { describe, expect, it, vi } from 'vitest';
import { buildBackend, chooseKind, createShellBackend, lateUnsubscribe, type ShellModules } from './backend';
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

  it('builds the demo with the scenario words', () => {
    const b = buildBackend(fakeWindow('?mock=setup', undefined));
    expect(b.controls?.state.configured).toBe(false);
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
