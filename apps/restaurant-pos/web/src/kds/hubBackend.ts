// The kitchen display's backend when the outlet hub serves the page: commands are POSTs to the
// restaurant extension's "rpc/" path on the page's own origin (the screen's credential is an
// HttpOnly cookie the hub set at pairing), changes come as server-sent events with a resume
// cursor, and the screen's session and pairing live at "/hub/session". A 401 or 403 answer,
// or the stream's "hub://revoked", marks the connection revoked: the stream closes and stays
// closed until `resume()` after a new pairing.
//
// Every request to the hub, its answer's body included, is cut after `HUB_CALL_LIMIT_MS`: a
// tablet whose link is lost in the middle of an answer gets an `offline` error instead of a
// read that never ends (and holds up the page's later re-reads).
//
// The credential cookie cannot be read by the page, so the page keeps a note in local storage
// that it holds one: set once the hub kept a pairing or answered the session, dropped at a 401,
// a 403 or a revocation. Without the note the session is not asked for (a page never paired
// would only be told 401) and the pairing form comes at once.
import type { AnswerOf, ArgsParam, CommandName } from '../shared/contract';
import type { Backend } from '../shared/frame/backendTypes';
import { readStored, writeStored, type PageStorage } from '../shared/frame/storage';
import { isErrorCode, UiError, type ErrorCode } from '../shared/frame/uiError';

export const HUB_BASE = '/hub/x/tavelo_restaurant/';
export const SESSION_PATH = '/hub/session';
export const CREDENTIAL_NOTE_KEY = 'tavelo.kds.paired';
const UNREACHABLE = 'The hub is not reachable';
const TOO_SLOW = 'The hub did not answer in time';
/** How long one request to the hub, its answer included, may take. */
export const HUB_CALL_LIMIT_MS = 20_000;

/** What the page needs of an `EventSource`. */
export interface StreamLike {
  readonly readyState: number;
  addEventListener(type: string, listener: (e: MessageEvent) => void): void;
  close(): void;
  onerror: ((e: Event) => void) | null;
}

export interface HubDeps {
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  openStream: (url: string) => StreamLike;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

/** The screen's record as GET "/hub/session" answers it; the page reads only the station. */
export interface ScreenSession {
  scope?: { station?: unknown } | null;
  [key: string]: unknown;
}

export interface HubBackend extends Backend {
  readonly kind: 'hub';
  onHello(handler: () => void): () => void;
  onReset(handler: () => void): () => void;
  onRevoked(handler: () => void): () => void;
  /** Told `true` at the stream's first error (the hub went away), `false` once a hello comes again. */
  onLink(handler: (lost: boolean) => void): () => void;
  resume(): void;
  /** The count of consecutive stream failures (for the page's tests). */
  readonly failures: number;
}

const CLOSED = 2;
const CONTROL = ['hub://hello', 'hub://reset', 'hub://revoked'];
const DATA = ['orders://changed', 'hub://status', 'session://changed'];

/** The wait before reopening the stream after the `n`-th consecutive failure: 1 s, 2 s, 4 s … 30 s. */
export function reconnectDelayMs(n: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.max(0, n - 1));
}

function parse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function codeOfStatus(status: number): ErrorCode {
  if (status === 401) return 'auth';
  if (status === 403) return 'permission';
  if (status === 503) return 'offline';
  return 'server';
}

/** The error of a failed answer: its own `{code, message}` when the code is known, else by status. */
export function answerError(status: number, statusText: string, body: unknown): UiError {
  const b = typeof body === 'object' && body !== null ? (body as { code?: unknown; message?: unknown }) : null;
  if (b && isErrorCode(b.code) && typeof b.message === 'string') return new UiError(b.code, b.message);
  const message = b && typeof b.message === 'string' ? b.message : statusText;
  return new UiError(codeOfStatus(status), message);
}

async function bodyOf(r: Response): Promise<unknown> {
  try {
    return parse(await r.text());
  } catch {
    return null;
  }
}

function listenersOf<T>() {
  const set = new Set<(v: T) => void>();
  return {
    add(h: (v: T) => void) {
      const own = (v: T) => h(v);
      set.add(own);
      return () => {
        set.delete(own);
      };
    },
    tell(v: T) {
      for (const h of [...set]) {
        try {
          h(v);
        } catch (e) {
          console.error('kitchen display: a listener failed', e);
        }
      }
    },
    get size() {
      return set.size;
    },
  };
}

/**
 * Runs `work` with a signal that aborts after `HUB_CALL_LIMIT_MS`, when the answer is an
 * `offline` error; whatever `work` gives later changes nothing.
 */
function within<T>(deps: Pick<HubDeps, 'setTimer' | 'clearTimer'>, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = deps.setTimer(() => {
      controller.abort();
      reject(new UiError('offline', TOO_SLOW));
    }, HUB_CALL_LIMIT_MS);
    work(controller.signal).then(
      (v) => {
        deps.clearTimer(timer);
        resolve(v);
      },
      (e: unknown) => {
        deps.clearTimer(timer);
        reject(e);
      },
    );
  });
}

export function browserDeps(win: Window = window): HubDeps {
  return {
    fetch: (url, init) => win.fetch(url, init),
    openStream: (url) => new EventSource(url) as unknown as StreamLike,
    setTimer: (run, ms) => win.setTimeout(run, ms),
    clearTimer: (t) => win.clearTimeout(t as number),
  };
}

export function createHubBackend(deps: HubDeps = browserDeps()): HubBackend {
  const handlers = new Map<string, ReturnType<typeof listenersOf<unknown>>>();
  const hello = listenersOf<void>();
  const reset = listenersOf<void>();
  const revokedListeners = listenersOf<void>();
  const link = listenersOf<boolean>();
  let stream: StreamLike | null = null;
  let cursor: string | null = null;
  let failures = 0;
  let timer: unknown = null;
  let revoked = false;
  let lost = false;

  const anyListener = () => [...handlers.values()].some((l) => l.size > 0);

  const takeCursor = (e: MessageEvent) => {
    if (typeof e.lastEventId === 'string' && e.lastEventId !== '') cursor = e.lastEventId;
  };

  const closeStream = () => {
    const s = stream;
    stream = null;
    s?.close();
  };

  const markRevoked = () => {
    if (revoked) return;
    revoked = true;
    noteCredential(false);
    closeStream();
    if (timer !== null) {
      deps.clearTimer(timer);
      timer = null;
    }
    revokedListeners.tell();
  };

  const open = () => {
    if (revoked || timer !== null || stream !== null) return;
    const url = `${HUB_BASE}events${cursor !== null ? `?after=${encodeURIComponent(cursor)}` : ''}`;
    const s = deps.openStream(url);
    stream = s;
    s.addEventListener('hub://hello', (e) => {
      if (stream !== s) return;
      failures = 0;
      if (cursor === null) {
        const c = (parse(typeof e.data === 'string' ? e.data : '') as { cursor?: unknown } | null)?.cursor;
        if (typeof c === 'string' && c !== '') cursor = c;
      }
      if (lost) {
        lost = false;
        link.tell(false);
      }
      hello.tell();
    });
    s.addEventListener('hub://reset', (e) => {
      if (stream !== s) return;
      takeCursor(e);
      reset.tell();
    });
    s.addEventListener('hub://revoked', () => {
      if (stream !== s) return;
      markRevoked();
    });
    for (const name of DATA) {
      s.addEventListener(name, (e) => {
        if (stream !== s) return;
        takeCursor(e);
        handlers.get(name)?.tell(parse(typeof e.data === 'string' ? e.data : ''));
      });
    }
    s.onerror = () => {
      if (stream !== s) return;
      // The link is lost from the first error, also while the source still tries by itself.
      if (!lost) {
        lost = true;
        link.tell(true);
      }
      // While the source still tries by itself, it is left to it.
      if (s.readyState !== CLOSED) return;
      stream = null;
      failures += 1;
      timer = deps.setTimer(() => {
        timer = null;
        if (anyListener()) open();
      }, reconnectDelayMs(failures));
    };
  };

  return {
    kind: 'hub',
    get failures() {
      return failures;
    },
    call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
      return within(deps, async (signal) => {
        let r: Response;
        try {
          r = await deps.fetch(`${HUB_BASE}rpc/${name}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify(args[0] ?? {}),
            credentials: 'same-origin',
            signal,
          });
        } catch {
          throw new UiError('offline', UNREACHABLE);
        }
        const body = await bodyOf(r);
        if (signal.aborted) throw new UiError('offline', TOO_SLOW);
        if (!r.ok) {
          if (r.status === 401 || r.status === 403) markRevoked();
          throw answerError(r.status, r.statusText, body);
        }
        return body as AnswerOf<N>;
      });
    },
    listen(event, handler) {
      let l = handlers.get(event);
      if (!l) handlers.set(event, (l = listenersOf<unknown>()));
      const off = l.add(handler);
      if (!CONTROL.includes(event)) open();
      return off;
    },
    onHello: (h) => hello.add(h),
    onReset: (h) => reset.add(h),
    onRevoked: (h) => revokedListeners.add(h),
    onLink: (h) => link.add(h),
    resume() {
      revoked = false;
      failures = 0;
      if (anyListener()) open();
    },
  };
}

function pageStore(): PageStorage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

/** Whether the page noted that it holds the hub's credential. */
export function holdsCredential(storage: PageStorage | undefined = pageStore()): boolean {
  return readStored(CREDENTIAL_NOTE_KEY, storage) === '1';
}

/** Notes (or drops the note) that the page holds the hub's credential. */
export function noteCredential(held: boolean, storage: PageStorage | undefined = pageStore()): void {
  writeStored(CREDENTIAL_NOTE_KEY, held ? '1' : '', storage);
}

type SessionDeps = Pick<HubDeps, 'fetch' | 'setTimer' | 'clearTimer'>;

/**
 * GET "/hub/session": the session, null when not paired (401 or 403, or without the note of a
 * credential, then without asking); else an `offline` error.
 */
export async function checkSession(deps: SessionDeps = browserDeps(), storage: PageStorage | undefined = pageStore()): Promise<ScreenSession | null> {
  if (!holdsCredential(storage)) return null;
  return readSession(deps, storage);
}

function readSession(deps: SessionDeps, storage: PageStorage | undefined): Promise<ScreenSession | null> {
  return within(deps, async (signal) => {
    let r: Response;
    try {
      r = await deps.fetch(SESSION_PATH, { credentials: 'same-origin', signal });
    } catch {
      throw new UiError('offline', UNREACHABLE);
    }
    if (r.status === 401 || r.status === 403) {
      noteCredential(false, storage);
      return null;
    }
    if (!r.ok) throw new UiError('offline', r.statusText || UNREACHABLE);
    const body = await bodyOf(r);
    if (signal.aborted) throw new UiError('offline', TOO_SLOW);
    if (typeof body !== 'object' || body === null) return null;
    noteCredential(true, storage);
    return body as ScreenSession;
  });
}

/** POST "/hub/session" with the code (and the name when given), then reads the session back. */
export async function pairScreen(
  code: string,
  name: string,
  deps: SessionDeps = browserDeps(),
  storage: PageStorage | undefined = pageStore(),
): Promise<ScreenSession> {
  const request: Record<string, string> = { code: code.trim() };
  if (name.trim() !== '') request.name = name.trim();
  await within(deps, async (signal) => {
    let r: Response;
    try {
      r = await deps.fetch(SESSION_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(request),
        credentials: 'same-origin',
        signal,
      });
    } catch {
      throw new UiError('offline', UNREACHABLE);
    }
    if (!r.ok) {
      const body = await bodyOf(r);
      const b = typeof body === 'object' && body !== null ? (body as { code?: unknown; message?: unknown }) : null;
      if (b && isErrorCode(b.code) && typeof b.message === 'string') throw new UiError(b.code, b.message);
      throw new UiError('pairing_code', b && typeof b.message === 'string' ? b.message : r.statusText);
    }
  });
  const session = await readSession(deps, storage);
  if (session === null) throw new UiError('pairing_code', 'The hub did not keep the pairing');
  return session;
}

/** "/" and the URL-encoded station of the pairing, else "/all". */
export function homeOf(session: ScreenSession | null | undefined): string {
  const station = session?.scope?.station;
  return typeof station === 'string' && station !== '' ? `/${encodeURIComponent(station)}` : '/all';
}

/** The pairing code in an address hash ("#pair=1234", "#x=1&pair=12345678"), or null. */
export function pairCodeOf(hash: string): string | null {
  const m = /(?:^#?|[#&])pair=(\d{4,8})(?![\d])/.exec(hash);
  return m ? m[1] : null;
}

/**
 * The backend kind of the kitchen display: "mock" when the build or the address asks for it
 * (the address only inside the app window), "shell" in the app window, "hub" when the hub
 * serves the page over HTTPS under "/kds/", else "mock".
 */
export function kdsKind(location: { protocol: string; pathname: string; search: string }, inShell: boolean, built: string | undefined): 'mock' | 'shell' | 'hub' {
  if (built === 'mock') return 'mock';
  if (inShell) return new URLSearchParams(location.search).has('mock') ? 'mock' : 'shell';
  if ((location.protocol === 'https:' && location.pathname.startsWith('/kds/')) || built === 'hub') return 'hub';
  return 'mock';
}
