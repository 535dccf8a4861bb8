// The command bridge that the till's shells put into every page before the page's own scripts
// run: `window.__TAVELO_SHELL__` with invoke, listen and unlisten, as shell/bridge.ts describes.
// It is plain JavaScript that no build touches: the desktop window injects it as a user script
// and the headless core serves it as /__tavelo__/bridge.js.
//
// In the app window, commands go to the window's message handler "tavelo" (its promise
// resolves to the reply's JSON text) and the window delivers events by calling
// `window.__TAVELO_EVENT__(event, payload)`. In a browser on the headless core, commands are
// POSTed as JSON to /__tavelo__/invoke on the page's own origin with the core's token in the
// "Authorization" header, and events arrive as server-sent events from /__tavelo__/events,
// read through a streaming fetch with the same header and opened on the first subscription.
// No cookie is used.
//
// A reply is {"ok": true, "value": …} or {"ok": false, "error": …}; invoke resolves to the
// value or rejects with the error as the core gave it: the {code, message} object, or the
// shell's own text for a call it refused (an unknown command, arguments that do not decode).
// On the headless core a page opened without the token (or with one of an earlier start) is
// refused every command: invoke rejects with {code: "no_access", …} at once when there is no
// token, and when the core answers 401 or 403, so that the page can say which address to open.
(() => {
  'use strict';
  if (window.__TAVELO_SHELL__) return;

  const listeners = new Map(); // id -> { event, handler }
  let nextId = 1;

  const deliver = (event, payload) => {
    for (const l of Array.from(listeners.values())) {
      if (l.event !== event) continue;
      try {
        l.handler(payload);
      } catch (e) {
        console.error(`listener of ${event} failed:`, e);
      }
    }
  };

  const unwrap = (reply) => {
    if (reply !== null && typeof reply === 'object' && reply.ok === true) return reply.value;
    if (reply !== null && typeof reply === 'object' && reply.ok === false) throw reply.error;
    throw 'the shell gave no reply';
  };

  const deliverText = (event, data) => {
    let payload;
    try {
      payload = JSON.parse(data);
    } catch {
      return;
    }
    deliver(event, payload);
  };

  // The access token of the headless core: the address carries it in its fragment ("#token=…",
  // which no request sends), taken out of the address at once and kept for this origin in the
  // tab's session storage, so a reload keeps it and no other port of the host ever sees it.
  const TOKEN_KEY = 'tavelo_token';
  const takeToken = () => {
    let token = null;
    const hash = window.location && typeof window.location.hash === 'string' ? window.location.hash : '';
    const m = /^#token=([^&]*)(?:&(.*))?$/.exec(hash);
    if (m) {
      try {
        token = decodeURIComponent(m[1]);
      } catch {
        token = m[1];
      }
      const rest = m[2] ? `#${m[2]}` : '';
      try {
        window.history.replaceState(window.history.state, '', `${window.location.pathname}${window.location.search}${rest}`);
      } catch {
        // an address that cannot be rewritten keeps its fragment
      }
      try {
        window.sessionStorage.setItem(TOKEN_KEY, token);
      } catch {
        // no storage: the token lasts as long as this page
      }
      return token;
    }
    try {
      token = window.sessionStorage.getItem(TOKEN_KEY);
    } catch {
      token = null;
    }
    return token;
  };

  // Functions told of every event a listener asks for (the EventSource fallback needs them).
  const watchers = [];

  // The event stream through a streaming fetch, so that the token goes in the header. Frames are
  // "event: NAME" and "data: …" lines ending in a blank line; lines starting with ":" are
  // comments. A stream that ends or fails is opened again after a pause; a refusal (401, 403)
  // ends it for good.
  const streamEvents = (authorised) => {
    const readFrames = async (body) => {
      const reader = body.getReader();
      const decoder = new TextDecoder();
      let text = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        text += decoder.decode(value, { stream: true });
        let end;
        while ((end = text.indexOf('\n\n')) >= 0) {
          const frame = text.slice(0, end);
          text = text.slice(end + 2);
          let event = 'message';
          const data = [];
          for (const line of frame.split('\n')) {
            if (line.startsWith(':')) continue;
            const colon = line.indexOf(':');
            const field = colon < 0 ? line : line.slice(0, colon);
            const rest = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
            if (field === 'event') event = rest;
            else if (field === 'data') data.push(rest);
          }
          if (data.length) deliverText(event, data.join('\n'));
        }
      }
    };
    const run = async () => {
      for (;;) {
        try {
          const res = await fetch('/__tavelo__/events', {
            headers: authorised({ Accept: 'text/event-stream' }),
            credentials: 'omit',
            cache: 'no-store',
          });
          if (res.status === 401 || res.status === 403) return;
          if (res.ok && res.body) await readFrames(res.body);
        } catch {
          // the core went away for a moment: try again below
        }
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
    };
    run();
  };

  const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavelo;
  let send;
  let watch;
  if (native) {
    send = (name, args) => native.postMessage(JSON.stringify({ name, args })).then((text) => unwrap(JSON.parse(text)));
    watch = () => {};
    Object.defineProperty(window, '__TAVELO_EVENT__', { value: deliver });
  } else {
    const token = takeToken();
    const authorised = (headers) => (token ? { ...headers, Authorization: `Bearer ${token}` } : headers);
    const noAccess = (message) => ({ code: 'no_access', message });
    send = async (name, args) => {
      if (!token) throw noAccess('this page was opened without the till\'s token');
      const res = await fetch('/__tavelo__/invoke', {
        method: 'POST',
        headers: authorised({ 'Content-Type': 'application/json' }),
        body: JSON.stringify({ name, args }),
        credentials: 'omit',
      });
      if (res.status === 401 || res.status === 403) throw noAccess(`the till answered ${res.status}`);
      if (!res.ok) throw `the till answered ${res.status}`;
      return unwrap(await res.json());
    };
    let opened = false;
    watch = () => {
      if (opened) return;
      opened = true;
      // Without the token the till refuses the stream too: nothing is asked.
      if (!token) return;
      if (typeof ReadableStream === 'function' && typeof TextDecoder === 'function') {
        streamEvents(authorised);
      } else {
        // Without a streaming fetch the header cannot go; the query carries the token.
        const source = new EventSource(`/__tavelo__/events${token ? `?token=${encodeURIComponent(token)}` : ''}`);
        const seen = new Set();
        const follow = (event) => {
          if (seen.has(event)) return;
          seen.add(event);
          source.addEventListener(event, (e) => deliverText(event, e.data));
        };
        for (const l of listeners.values()) follow(l.event);
        watchers.push(follow);
      }
    };
  }
  const bridge = Object.freeze({
    invoke(name, args) {
      return send(String(name), args === undefined || args === null ? {} : args);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      watch(String(event));
      for (const w of watchers) w(String(event));
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
    },
  });
  Object.defineProperty(window, '__TAVELO_SHELL__', { value: bridge });
})();
