import { describe, expect, it } from 'vitest';
import {
  checkSession, createHubBackend, holdsCredential, homeOf, HUB_CALL_LIMIT_MS, kdsKind, noteCredential, pairCodeOf, pairScreen, reconnectDelayMs, type HubDeps,
  type StreamLike,
} from './hubBackend';

class FakeStream implements StreamLike {
  readyState = 0;
  onerror: ((e: Event) => void) | null = null;
  closed = false;
  private handlers = new Map<string, ((e: MessageEvent) => void)[]>();
  constructor(readonly url: string) {}
  addEventListener(type: string, listener: (e: MessageEvent) => void) {
    this.handlers.set(type, [...(this.handlers.get(type) ?? []), listener]);
  }
  close() {
    this.closed = true;
    this.readyState = 2;
  }
  send(type: string, data: unknown, id = '') {
    for (const h of this.handlers.get(type) ?? []) h({ data: typeof data === 'string' ? data : JSON.stringify(data), lastEventId: id } as MessageEvent);
  }
  fail(closed = true) {
    this.readyState = closed ? 2 : 0;
    this.onerror?.(new Event('error'));
  }
}

type Reply = { status: number; statusText?: string; body?: unknown };

function harness(replies: Reply[] = []) {
  const streams: FakeStream[] = [];
  const timers: { run: () => void; ms: number }[] = [];
  const requests: { url: string; init?: RequestInit }[] = [];
  const deps: HubDeps = {
    fetch: async (url, init) => {
      requests.push({ url, init });
      const r = replies.shift() ?? { status: 200, body: {} };
      const text = typeof r.body === 'string' ? r.body : JSON.stringify(r.body ?? null);
      return new Response(r.status === 204 ? null : text, { status: r.status, statusText: r.statusText ?? '' });
    },
    openStream: (url) => {
      const s = new FakeStream(url);
      streams.push(s);
      return s;
    },
    setTimer: (run, ms) => {
      const t = { run, ms };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      const i = timers.indexOf(t as (typeof timers)[number]);
      if (i >= 0) timers.splice(i, 1);
    },
  };
  const fire = () => {
    const t = timers.shift();
    t?.run();
    return t?.ms;
  };
  return { deps, streams, timers, requests, fire };
}

describe('stream back-off', () => {
  it.each([
    [1, 1000],
    [2, 2000],
    [4, 8000],
    [5, 16000],
    [6, 30000],
    [7, 30000],
    [12, 30000],
  ])('failure %d waits %d ms', (n, ms) => expect(reconnectDelayMs(n)).toBe(ms));

  it('waits 16 s after the fifth failure and 30 s after the seventh; a hello resets the count', () => {
    const h = harness();
    const hub = createHubBackend(h.deps);
    hub.listen('orders://changed', () => {});
    const waits: (number | undefined)[] = [];
    for (let i = 0; i < 7; i++) {
      h.streams.at(-1)!.fail();
      waits.push(h.fire());
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(h.streams.length).toBe(8);
    h.streams.at(-1)!.send('hub://hello', { cursor: 'c1' });
    expect(hub.failures).toBe(0);
    h.streams.at(-1)!.fail();
    expect(h.fire()).toBe(1000);
  });

  it('leaves an error to the event source while it still tries by itself', () => {
    const h = harness();
    const hub = createHubBackend(h.deps);
    hub.listen('orders://changed', () => {});
    h.streams[0].fail(false);
    expect(h.timers.length).toBe(0);
    expect(hub.failures).toBe(0);
  });
});

describe('events and cursor', () => {
  it('takes the hello cursor, then each event id, and resumes from it', () => {
    const h = harness();
    const hub = createHubBackend(h.deps);
    const heard: unknown[] = [];
    hub.listen('orders://changed', (p) => heard.push(p));
    expect(h.streams[0].url).toBe('/hub/x/tavelo_restaurant/events');
    h.streams[0].send('hub://hello', { cursor: 'a b' });
    h.streams[0].fail();
    h.fire();
    expect(h.streams[1].url).toBe('/hub/x/tavelo_restaurant/events?after=a%20b');
    h.streams[1].send('orders://changed', { localIds: ['O1'] }, 'e.7');
    h.streams[1].send('orders://changed', 'not json', '');
    expect(heard).toEqual([{ localIds: ['O1'] }, null]);
    h.streams[1].fail();
    h.fire();
    expect(h.streams[2].url).toBe('/hub/x/tavelo_restaurant/events?after=e.7');
    // A later hello with another cursor leaves the one already known.
    h.streams[2].send('hub://hello', { cursor: 'other' });
    h.streams[2].fail();
    h.fire();
    expect(h.streams[3].url).toBe('/hub/x/tavelo_restaurant/events?after=e.7');
  });

  it('tells hello, reset and link listeners', () => {
    const h = harness();
    const hub = createHubBackend(h.deps);
    const told: string[] = [];
    hub.onHello(() => told.push('hello'));
    hub.onReset(() => told.push('reset'));
    hub.onLink((lost) => told.push(lost ? 'lost' : 'back'));
    hub.listen('hub://status', () => {});
    h.streams[0].send('hub://hello', { cursor: 'c' });
    h.streams[0].send('hub://reset', {}, 'r.1');
    // Lost at the first error while the source retries by itself, told once.
    h.streams[0].fail(false);
    h.streams[0].fail(true);
    h.fire();
    h.streams[1].send('hub://hello', { cursor: 'c' });
    expect(told).toEqual(['hello', 'reset', 'lost', 'back', 'hello']);
  });

  it('closes on revocation and opens again only after resume', () => {
    const h = harness();
    const hub = createHubBackend(h.deps);
    let revoked = 0;
    hub.onRevoked(() => revoked++);
    hub.listen('orders://changed', () => {});
    h.streams[0].send('hub://revoked', {});
    expect(revoked).toBe(1);
    expect(h.streams[0].closed).toBe(true);
    hub.listen('hub://status', () => {});
    expect(h.streams.length).toBe(1);
    hub.resume();
    expect(h.streams.length).toBe(2);
  });
});

describe('commands', () => {
  it('posts JSON to rpc/ and answers the parsed reply', async () => {
    const h = harness([{ status: 200, body: [{ local_id: 'O1' }] }]);
    const hub = createHubBackend(h.deps);
    expect(await hub.call('list_orders', { scope: 'kitchen' })).toEqual([{ local_id: 'O1' }]);
    expect(h.requests[0].url).toBe('/hub/x/tavelo_restaurant/rpc/list_orders');
    expect(h.requests[0].init?.method).toBe('POST');
    expect(h.requests[0].init?.credentials).toBe('same-origin');
    expect(new Headers(h.requests[0].init?.headers).get('Content-Type')).toBe('application/json');
    expect(h.requests[0].init?.body).toBe('{"scope":"kitchen"}');
  });

  it.each([
    [400, 'Bad Request', { code: 'validation', message: 'ops must be a list' }, 'validation', 'ops must be a list'],
    [409, 'Conflict', { code: 'no such code', message: 'kitchen ticket K1 is void' }, 'server', 'kitchen ticket K1 is void'],
    [401, 'Unauthorized', null, 'auth', 'Unauthorized'],
    [403, 'Forbidden', { message: 'A kitchen display only moves items through the kitchen' }, 'permission', 'A kitchen display only moves items through the kitchen'],
    [503, 'Service Unavailable', 'not json', 'offline', 'Service Unavailable'],
    [500, 'Internal Server Error', { message: 7 }, 'server', 'Internal Server Error'],
  ])('%d answers %s', async (status, statusText, body, code, message) => {
    const h = harness([{ status, statusText, body }]);
    const hub = createHubBackend(h.deps);
    await expect(hub.call('order_update', { payload: { local_id: 'O-1', ops: [] } })).rejects.toMatchObject({ code, message });
  });

  it('a 403 to any command closes the stream and tells the revoked listeners', async () => {
    const h = harness([{ status: 403, statusText: 'Forbidden' }]);
    const hub = createHubBackend(h.deps);
    let revoked = 0;
    hub.onRevoked(() => revoked++);
    hub.listen('orders://changed', () => {});
    await expect(hub.call('hub_status')).rejects.toMatchObject({ code: 'permission' });
    expect(revoked).toBe(1);
    expect(h.streams[0].closed).toBe(true);
  });

  it('reports a hub that does not answer as offline', async () => {
    const h = harness();
    h.deps.fetch = () => Promise.reject(new TypeError('Failed to fetch'));
    await expect(createHubBackend(h.deps).call('hub_status')).rejects.toMatchObject({ code: 'offline' });
    await expect(checkSession(h.deps, noted())).rejects.toMatchObject({ code: 'offline' });
  });
});

describe('a request the hub never finishes answering', () => {
  /** Fetches that never answer (`stall: 'answer'`) or send their headers and never the body. */
  function stalled(stall: 'answer' | 'body') {
    const h = harness();
    const signals: AbortSignal[] = [];
    h.deps.fetch = (_url, init) => {
      if (init?.signal) signals.push(init.signal);
      if (stall === 'answer') return new Promise<Response>(() => {});
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(new TextEncoder().encode('[{"local_id":'));
          init?.signal?.addEventListener('abort', () => c.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return Promise.resolve(new Response(body, { status: 200 }));
    };
    /** Fires the request's time limit: the only timer, of `HUB_CALL_LIMIT_MS`. */
    const expire = () => {
      expect(h.timers.map((t) => t.ms)).toEqual([HUB_CALL_LIMIT_MS]);
      h.fire();
    };
    return { h, signals, expire };
  }

  it.each(['answer', 'body'] as const)('a command whose %s never comes is offline after the limit, its request aborted', async (stall) => {
    const { h, signals, expire } = stalled(stall);
    const answer = createHubBackend(h.deps).call('list_orders', { scope: 'kitchen' });
    await new Promise((r) => setTimeout(r, 0));
    expect(signals[0]?.aborted).toBe(false);
    expire();
    await expect(answer).rejects.toMatchObject({ code: 'offline', message: 'The hub did not answer in time' });
    expect(signals[0]?.aborted).toBe(true);
  });

  it('the session check and the pairing end alike', async () => {
    const one = stalled('answer');
    const session = checkSession(one.h.deps, noted());
    one.expire();
    await expect(session).rejects.toMatchObject({ code: 'offline' });
    const two = stalled('answer');
    const pairing = pairScreen('1234', '', two.h.deps, noted(false));
    two.expire();
    await expect(pairing).rejects.toMatchObject({ code: 'offline' });
  });

  it('an answer in time leaves no timer behind', async () => {
    const h = harness([{ status: 200, body: [] }]);
    await createHubBackend(h.deps).call('list_orders', { scope: 'kitchen' });
    expect(h.timers).toEqual([]);
  });
});

/** A page store that notes the credential unless told otherwise. */
function noted(held = true) {
  const items = new Map<string, string>();
  const store = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
  noteCredential(held, store);
  return store;
}

describe('session and pairing', () => {
  it.each([
    [{ status: 200, body: { clientId: 'c1', scope: { station: 'Grill' } } }, { clientId: 'c1', scope: { station: 'Grill' } }],
    [{ status: 401 }, null],
    [{ status: 403 }, null],
  ])('session answer %j', async (reply, want) => {
    const store = noted();
    expect(await checkSession(harness([reply]).deps, store)).toEqual(want);
    // Refused, the note goes: the next load asks nothing.
    expect(holdsCredential(store)).toBe(want !== null);
  });

  it('a page without the note of a credential asks nothing and is not paired', async () => {
    const h = harness([{ status: 200, body: { scope: { station: 'Grill' } } }]);
    expect(await checkSession(h.deps, noted(false))).toBeNull();
    expect(h.requests).toEqual([]);
  });

  it('an unreachable hub during the check is offline and keeps the note', async () => {
    const store = noted();
    await expect(checkSession(harness([{ status: 502, statusText: 'Bad Gateway' }]).deps, store)).rejects.toMatchObject({ code: 'offline', message: 'Bad Gateway' });
    expect(holdsCredential(store)).toBe(true);
  });

  it('pairs with the trimmed code and name, then reads the session and notes the credential', async () => {
    const h = harness([{ status: 200, body: {} }, { status: 200, body: { scope: { station: 'Bar' } } }]);
    const store = noted(false);
    expect(await pairScreen(' 1234 ', '  ', h.deps, store)).toEqual({ scope: { station: 'Bar' } });
    expect(h.requests[0].init?.body).toBe('{"code":"1234"}');
    expect(holdsCredential(store)).toBe(true);
    const h2 = harness([{ status: 200 }, { status: 200, body: {} }]);
    await pairScreen('1234', ' Pass ', h2.deps, noted(false));
    expect(h2.requests[0].init?.body).toBe('{"code":"1234","name":"Pass"}');
  });

  it.each([
    [[{ status: 400, statusText: 'Bad Request', body: { message: 'wrong code' } }], 'pairing_code', 'wrong code'],
    [[{ status: 429, statusText: 'Too Many Requests' }], 'pairing_code', 'Too Many Requests'],
    [[{ status: 403, body: { code: 'permission', message: 'no' } }], 'permission', 'no'],
    [[{ status: 200 }, { status: 401 }], 'pairing_code', 'The hub did not keep the pairing'],
  ])('pairing failure %#', async (replies, code, message) => {
    await expect(pairScreen('1234', '', harness(replies as Reply[]).deps, noted(false))).rejects.toMatchObject({ code, message });
  });

  it.each([
    [{ scope: { station: 'Hot Kitchen' } }, '/Hot%20Kitchen'],
    [{ scope: { station: '' } }, '/all'],
    [{ scope: null }, '/all'],
    [null, '/all'],
  ])('home of %j is %s', (session, want) => expect(homeOf(session)).toBe(want));

  it.each([
    ['#pair=1234', '1234'],
    ['pair=98765', '98765'],
    ['#pair=123', null],
    ['#pair=123456789', null],
    ['#x=1&pair=12345678', '12345678'],
    ['#/all', null],
    ['#repair=1234', null],
    ['', null],
  ])('code of hash %s is %s', (hash, want) => expect(pairCodeOf(hash)).toBe(want));
});

describe('backend kind', () => {
  const at = (href: string) => new URL(href);
  it.each([
    ['https://10.0.0.5:8443/kds/', false, undefined, 'hub'],
    ['http://127.0.0.1:5173/kds/', false, undefined, 'mock'],
    ['https://10.0.0.5/other/', false, undefined, 'mock'],
    ['https://10.0.0.5/kds/', false, 'mock', 'mock'],
    ['http://ipc.localhost/kds/index.html', true, undefined, 'shell'],
    ['http://ipc.localhost/kds/index.html?mock', true, undefined, 'mock'],
    ['http://127.0.0.1/kds/', false, 'hub', 'hub'],
  ])('%s (shell %s, build %s) → %s', (href, shell, built, want) => {
    expect(kdsKind(at(href), shell, built)).toBe(want);
  });
});
