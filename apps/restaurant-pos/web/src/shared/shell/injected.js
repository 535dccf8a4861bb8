// The command bridge that the till's shells put into every page before the page's own scripts
// run: `window.__TAVELO_SHELL__` with invoke, listen and unlisten, as shell/bridge.ts describes.
// It is plain JavaScript that no build touches: the desktop window injects it as a user script
// and the headless core serves it as /__tavelo__/bridge.js.
//
// In the app window, commands go to the window's message handler "tavelo" (its promise
// resolves to the reply's JSON text) and the window delivers events by calling
// `window.__TAVELO_EVENT__(event, payload)`. In a browser on the headless core, commands are
// POSTed to /__tavelo__/invoke on the page's own origin and events arrive as server-sent
// events from /__tavelo__/events, opened on the first subscription.
//
// A reply is {"ok": true, "value": …} or {"ok": false, "error": …}; invoke resolves to the
// value or rejects with the error as the core gave it: the {code, message} object, or the
// shell's own text for a call it refused (an unknown command, arguments that do not decode).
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

  const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavelo;
  let send;
  let watch;
  if (native) {
    send = (name, args) => native.postMessage(JSON.stringify({ name, args })).then((text) => unwrap(JSON.parse(text)));
    watch = () => {};
    Object.defineProperty(window, '__TAVELO_EVENT__', { value: deliver });
  } else {
    send = async (name, args) => {
      const res = await fetch('/__tavelo__/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, args }),
        credentials: 'same-origin',
      });
      if (!res.ok) throw `the till answered ${res.status}`;
      return unwrap(await res.json());
    };
    let source = null;
    const watched = new Set();
    watch = (event) => {
      if (source === null) source = new EventSource('/__tavelo__/events');
      if (watched.has(event)) return;
      watched.add(event);
      source.addEventListener(event, (e) => {
        let payload;
        try {
          payload = JSON.parse(e.data);
        } catch {
          return;
        }
        deliver(event, payload);
      });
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
      return Promise.resolve(id);
    },
    unlisten(id) {
      listeners.delete(id);
    },
  });
  Object.defineProperty(window, '__TAVELO_SHELL__', { value: bridge });
})();
