// The command bridge the desktop shell injects into the page before any script runs.
// The shell's user script defines `window.__TAVELO_SHELL__`; pages outside the app window
// (an ordinary browser, the outlet hub's kitchen display) have none.
//
//   invoke(name, args)  sends the command `name` with its JSON arguments; resolves to the
//                       reply's JSON value, rejects with the {code, message} object (or its
//                       JSON text) the core answered.
//   listen(event, fn)   registers `fn` for the event from any window; resolves to an id once
//                       the shell holds the registration; `fn` receives the payload only.
//   unlisten(id)        drops that registration.

export interface ShellBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    __TAVELO_SHELL__?: ShellBridge;
  }
}

/** The injected bridge, or null outside the app window. */
export function shellBridge(win: Window | undefined = typeof window === 'undefined' ? undefined : window): ShellBridge | null {
  const b = win?.__TAVELO_SHELL__;
  return b && typeof b.invoke === 'function' && typeof b.listen === 'function' ? b : null;
}
