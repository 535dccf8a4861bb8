// The one backend object through which every screen calls the core's commands and hears its
// events. It is chosen once, on first use at script load, and never changes for the page:
// inside the app window (the shell's bridge is there) it is the shell, unless the address
// carries "?mock"; outside it, the in-page demo backend. The demo is a chunk of its own,
// loaded on the first call or subscription of a page that chose it, so a page on the shell
// never loads it.
// `listen` returns its unsubscribe function at once; calling it before the subscription has
// completed still ends the subscription as soon as it completes.
import type { AnswerOf, ArgsParam, CommandName } from '../contract';
import type { DemoControls } from '../demo/controls';
import { shellBridge } from '../shell/bridge';
import type { Args, Backend } from './backendTypes';
import { normaliseError } from './uiError';

export interface ShellModules {
  core: () => Promise<{ invoke(name: string, args: Args): Promise<unknown> }>;
  event: () => Promise<{ listen(event: string, handler: (payload: unknown) => void): Promise<() => void> }>;
}

const defaultModules: ShellModules = {
  core: () => import('../shell/core'),
  event: () => import('../shell/event'),
};

/** Subscribes through an asynchronous `subscribe`, with an unsubscribe that works at any time. */
export function lateUnsubscribe(
  subscribe: (deliver: (payload: unknown) => void) => Promise<() => void>,
  handler: (payload: unknown) => void,
  onError: (e: unknown) => void = () => {},
): () => void {
  let cancelled = false;
  let undo: (() => void) | null = null;
  subscribe((payload) => {
    if (!cancelled) handler(payload);
  }).then(
    (u) => {
      if (cancelled) u();
      else undo = u;
    },
    (e: unknown) => onError(e),
  );
  return () => {
    if (cancelled) return;
    cancelled = true;
    const u = undo;
    undo = null;
    u?.();
  };
}

/** The backend that talks to the core through the shell's bridge. */
export function createShellBackend(modules: ShellModules = defaultModules): Backend {
  return {
    kind: 'shell',
    async call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
      try {
        const core = await modules.core();
        return (await core.invoke(name, (args[0] ?? {}) as Args)) as AnswerOf<N>;
      } catch (e) {
        throw normaliseError(e);
      }
    },
    listen(event, handler) {
      return lateUnsubscribe(
        async (deliver) => (await modules.event()).listen(event, deliver),
        handler,
        (e) => console.warn(`could not subscribe to ${event}:`, e),
      );
    },
  };
}

/** True when the address asks for the demo backend ("?mock" or "?mock=words"). */
export function wantsMock(search: string): boolean {
  return new URLSearchParams(search).has('mock');
}

/** The words of the "mock" parameter, or "" when there is none. */
export function mockWords(search: string): string {
  return new URLSearchParams(search).get('mock') ?? '';
}

/** The kind the till page runs on. */
export function chooseKind(win: Window): 'shell' | 'mock' {
  if (shellBridge(win) === null || wantsMock(win.location.search)) return 'mock';
  return 'shell';
}

/**
 * A backend whose code is loaded on first use: calls and subscriptions wait for `load`, and a
 * failed load fails every call with an internal error (and every subscription quietly).
 */
export function createDeferredBackend(kind: Backend['kind'], load: () => Promise<Backend>): Backend {
  let loading: Promise<Backend> | null = null;
  let loaded: Backend | null = null;
  const get = (): Promise<Backend> => {
    loading ??= load().then((b) => (loaded = b));
    return loading;
  };
  return {
    kind,
    get controls(): DemoControls | undefined {
      return loaded?.controls;
    },
    async ready() {
      await get();
    },
    async call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
      let b: Backend;
      try {
        b = await get();
      } catch (e) {
        throw normaliseError(e);
      }
      return b.call(name, ...args);
    },
    listen(event, handler) {
      return lateUnsubscribe(
        async (deliver) => (await get()).listen(event, deliver),
        handler,
        (e) => console.warn(`could not subscribe to ${event}:`, e),
      );
    },
  };
}

/** The demo backend for the scenario words, loaded as its own chunk. */
export function createLazyDemoBackend(words: string): Backend {
  return createDeferredBackend('mock', async () => (await import('../demo/backend')).createDemoBackend(words));
}

/** Builds the backend of the chosen kind for `win`. */
export function buildBackend(win: Window): Backend {
  return chooseKind(win) === 'shell' ? createShellBackend() : createLazyDemoBackend(mockWords(win.location.search));
}

let current: Backend | null = null;

/** The page's backend, chosen on first use. */
export function backend(): Backend {
  if (current === null) current = buildBackend(window);
  return current;
}

/** Puts a backend in place before first use (the kitchen display's own choice, tests). */
export function installBackend(b: Backend): void {
  current = b;
}
