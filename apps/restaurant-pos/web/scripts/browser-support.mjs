// What the browser tests share: their command-line options, a small static server for the
// built pages (on 127.0.0.1, an ephemeral port; the till from "/" and the kitchen display from
// "/kds/", with the pages' content-security policy as a response header, never a file outside
// the build) and a browser context that lets a page reach only that server.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { mimeOf } from './asset-gen.mjs';
import { loadContract } from './contract-check.mjs';

const here = dirname(fileURLToPath(import.meta.url));

/** `--dist <folder with till/ and kds/>` and `--out <screenshot folder>`, and the Chromium to drive. */
/** An amount text ("12.5", "-3.00") in minor units of a 2-decimal currency, as a BigInt. */
export const minor = (text) => {
  const m = /^(-?)(\d+)(?:\.(\d{1,2}))?$/.exec(text.trim());
  if (!m) throw new Error(`not an amount: ${JSON.stringify(text)}`);
  const value = BigInt(m[2]) * 100n + BigInt((m[3] ?? '').padEnd(2, '0'));
  return m[1] ? -value : value;
};
/** Minor units written back as "12.50". */
export const plain = (units) => {
  const sign = units < 0n ? '-' : '';
  const a = units < 0n ? -units : units;
  return `${sign}${a / 100n}.${String(a % 100n).padStart(2, '0')}`;
};
/** The amount in a text shown on screen ("Approve · SAR 1,234.50"; the till shows Latin digits), in minor units. */
export const shownAmount = (text) => {
  const m = /-?\d[\d,]*(?:\.\d+)?/.exec(text ?? '');
  if (!m) throw new Error(`no amount in ${JSON.stringify(text)}`);
  return minor(m[0].replaceAll(',', ''));
};

export function runOptions(argv = process.argv.slice(2)) {
  const opt = (name, fallback) => {
    const i = argv.indexOf(name);
    return i >= 0 && argv[i + 1] ? argv[i + 1] : fallback;
  };
  return {
    dist: resolve(opt('--dist', join(here, '..', 'dist'))),
    outDir: resolve(opt('--out', join(here, '..', '..', '..', '..', 'test-artifacts', 'web'))),
    chromiumPath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  };
}

export const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: http://ipc.localhost";

/** The file for a request path, or null; never a file outside the build folders. */
export function fileFor(dist, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  const [base, rest] = path === '/kds' || path.startsWith('/kds/') ? [join(dist, 'kds'), path.slice(4)] : [join(dist, 'till'), path];
  const target = normalize(join(base, rest === '' || rest === '/' ? '/index.html' : rest));
  if (target !== base && !target.startsWith(base + sep)) return null;
  try {
    return statSync(target).isFile() ? target : null;
  } catch {
    return null;
  }
}

/** Serves `dist` (holding till/ and kds/); resolves to the server and its base address. */
export function serve(dist) {
  const server = createServer((req, res) => {
    const file = fileFor(dist, req.url ?? '/');
    if (req.method !== 'GET' || !file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': mimeOf(file), 'Content-Security-Policy': POLICY, 'Cache-Control': 'no-store' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => ok({ server, base: `http://127.0.0.1:${server.address().port}` })),
  );
}

/**
 * Checks every command a page of `context` sends to a real core (POST "/__tavelo__/invoke"),
 * every outlet hub method (POST "/hub/x/tavelo_restaurant/rpc/NAME") and the screen's session
 * ("/hub/session": the pairing POST, and the answer of a GET), with the answers they get, against
 * the command schema; each problem goes to `problems`. `settled()` waits for the checks of the
 * answers received so far. `unchecked(work)` runs a test's own probes (calls no screen makes)
 * without checking what they send and get.
 */
const watchers = new WeakMap();

export function watchContract(context, problems) {
  let contract = null;
  let holds = 0;
  const pending = new Set();
  const check = async (response) => {
    const url = new URL(response.url());
    const hub = url.pathname.match(/^\/hub\/x\/tavelo_restaurant\/rpc\/([^/]+)$/);
    const session = url.pathname === '/hub/session';
    if (url.pathname !== '/__tavelo__/invoke' && !hub && !session) return;
    const request = response.request();
    if (request.method() !== 'POST' && !(session && request.method() === 'GET')) return;
    let sent;
    let body;
    try {
      sent = request.method() === 'POST' ? JSON.parse(request.postData() ?? '{}') : undefined;
      body = await response.json();
    } catch {
      return; // a refused or aborted request: nothing to check
    }
    contract ??= loadContract();
    if (session) {
      // A screen not paired yet is answered 401: the transport's, not the session's.
      if (response.ok()) problems.push(...contract.hubMethod('/hub/session', sent, true, body));
    } else if (hub) {
      problems.push(...contract.hubMethod(decodeURIComponent(hub[1]), sent, response.ok(), body));
    } else if (response.ok() && body && typeof body === 'object' && 'ok' in body) {
      const found = contract.command(sent.name, sent.args, body.ok === true, body.ok === true ? body.value : body.error);
      problems.push(...found.map((p) => `${p}\n    sent ${JSON.stringify(sent.args).slice(0, 300)}`));
    }
  };
  context.on('response', (response) => {
    if (holds > 0) return;
    const p = check(response).catch((e) => problems.push(`checking ${response.url()}: ${e.message}`));
    pending.add(p);
    p.finally(() => pending.delete(p));
  });
  const watcher = {
    settled: () => Promise.all([...pending]),
    async unchecked(work) {
      holds += 1;
      try {
        return await work();
      } finally {
        holds -= 1;
      }
    },
  };
  watchers.set(context, watcher);
  return watcher;
}

/**
 * Tells the loads a run abandoned from requests that failed, for the pages of one context. A
 * run that goes to another address, reloads or closes a page while something of the page is
 * still loading cancels that load: Chromium reports it as failed with "net::ERR_ABORTED". One
 * such load a run cannot wait for is the page's icon: the browser asks for it again after every
 * change of the address fragment (each of the till's routes), some 20-50 ms later, so a run
 * that leaves right after the page changed its route catches it in flight, more often the busier
 * the machine. `abandoned(request)` is true only for a request cancelled so while the run was
 * leaving its page (`page.goto`, `reload`, `goBack`, `goForward`, `close`, `setContent`, or the
 * context's close), or cancelled after such a leave began when it had started before it; any
 * other failure, a cancel without a leave among them, stays a failure.
 */
function leaveWatch() {
  const pages = new Map();
  const stateOf = (page) => {
    let state = pages.get(page);
    if (!state) pages.set(page, (state = { leaving: 0, epoch: 0 }));
    return state;
  };
  const started = new WeakMap();
  const watchPage = (page) => {
    const state = stateOf(page);
    page.on('request', (r) => started.set(r, state.epoch));
    for (const name of ['goto', 'reload', 'goBack', 'goForward', 'close', 'setContent']) {
      const leave = page[name].bind(page);
      page[name] = async (...args) => {
        state.epoch += 1;
        state.leaving += 1;
        try {
          return await leave(...args);
        } finally {
          state.leaving -= 1;
        }
      };
    }
  };
  return {
    watchPage,
    /** The context closes: every page of it is left for good. */
    closing() {
      for (const state of pages.values()) {
        state.epoch += 1;
        state.leaving += 1;
      }
    },
    abandoned(request) {
      if (request.failure()?.errorText !== 'net::ERR_ABORTED') return false;
      let page = null;
      try {
        page = request.frame().page();
      } catch {
        return false; // a service worker's request: no page left it
      }
      const state = pages.get(page);
      if (!state) return false;
      return state.leaving > 0 || (started.get(request) ?? state.epoch) < state.epoch;
    },
  };
}

/**
 * A browser context that lets the page reach only this server and collects every console
 * error, page error and failed request into `problems` (unless `quiet()` says they are expected;
 * a load the run itself abandoned by leaving the page is no failed request, `leaveWatch`), and
 * every answer of a real core that is not as the command schema says (`watchContract`).
 */
export async function watchedContext(browser, options, problems, quiet = () => false) {
  const context = await browser.newContext(options);
  await context.addInitScript(recordPresses);
  const contract = watchContract(context, problems);
  const leaves = leaveWatch();
  // Every context is closed through here, so no answer is left unchecked.
  const close = context.close.bind(context);
  context.close = async (...args) => {
    await contract.settled();
    leaves.closing();
    return close(...args);
  };
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'data:' || url.hostname === '127.0.0.1') return route.continue();
    problems.push(`request to another host refused: ${url.href}`);
    return route.abort();
  });
  context.on('page', (tab) => {
    leaves.watchPage(tab);
    tab.on('console', (msg) => {
      if (msg.type() === 'error' && !quiet()) problems.push(`console error: ${msg.text()}`);
    });
    tab.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    tab.on('requestfailed', (r) => {
      if (!quiet() && !leaves.abandoned(r)) problems.push(`request failed: ${r.url()} ${r.failure()?.errorText ?? ''}`);
    });
  });
  return context;
}

/** The page dictionary of `lang` ("en" or "ar"): every family file merged. */
export function dictionary(lang) {
  const folder = join(here, '..', 'src', 'shared', 'i18n', 'dict', lang);
  return Object.assign({}, ...readdirSync(folder).map((f) => JSON.parse(readFileSync(join(folder, f), 'utf8'))));
}

/** `template` with each "{name}" replaced by `params[name]` as it stands (unknown names are kept). */
export function fill(template, params) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

/** The page's text for `key`: its plural variant, and strings isolated in Arabic, as the page writes them. */
export function phrase(text, lang, key, params = {}) {
  const n = params.n;
  const variant = typeof n === 'number' ? `${key}#${new Intl.PluralRules(lang).select(n)}` : null;
  const template = (variant && text[variant]) || text[key];
  return template.replace(/\{(\w+)\}/g, (whole, name) => {
    const v = params[name];
    if (v === undefined) return whole;
    return typeof v === 'number' || lang !== 'ar' ? String(v) : `\u2068${v}\u2069`;
  });
}

/** Collects the problems of one run, each prefixed with what the run is (say, "ar 1000x640"). */
/** The fixed words of the phrase `key` of the dictionary `text`, its parameters `names` left out. */
export function fixedParts(text, lang, key, names) {
  const marks = Object.fromEntries(names.map((n) => [n, '\u0000']));
  return phrase(text, lang, key, marks).replace(/[\u2066-\u2069]/g, '').split('\u0000').map((p) => p.trim()).filter((p) => p !== '');
}

export class Check {
  constructor(name) {
    this.name = name;
    this.problems = [];
  }
  that(ok, what) {
    if (!ok) this.problems.push(`${this.name}: ${what}`);
  }
  equal(got, want, what) {
    this.that(got === want, `${what}: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
  }
}

/**
 * Opens the till's component gallery on the demo backend with the scenario `words` (the "mock"
 * parameter), in `lang` and, when given, the `theme`; resolves once its data and fonts are in.
 */
export async function openGallery(page, base, { lang, words = 'unlocked', theme = null }) {
  const query = new URLSearchParams({ mock: words, lang });
  if (theme) query.set('theme', theme);
  const address = `${base}/index.html?${query}#/gallery`;
  // The same address again would only move to its fragment: load the page afresh instead.
  if (page.url() === address) await page.reload({ waitUntil: 'load', timeout: 20_000 });
  else await page.goto(address, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('gallery').waitFor({ timeout: 15_000 });
  await page.waitForLoadState('networkidle', { timeout: 10_000 });
  await page.evaluate(() => document.fonts.ready);
}

/**
 * The text of `locator` once it includes `want`, or its text after `timeout` ms: an element can be
 * drawn a few frames before the answer that fills it, most of all on a loaded machine.
 */
export async function textOnceShown(locator, want, timeout = 10_000) {
  await locator.filter({ hasText: want }).first().waitFor({ timeout }).catch(() => {});
  return ((await locator.first().textContent({ timeout: 1_000 }).catch(() => '')) ?? '');
}

/** The `name` attribute of `locator` once it is `want`, or its value after `timeout` ms. */
export async function attributeOnceSet(locator, name, want, timeout = 10_000) {
  const until = Date.now() + timeout;
  let value = await locator.first().getAttribute(name);
  while (value !== want && Date.now() < until) {
    await new Promise((done) => setTimeout(done, 50));
    value = await locator.first().getAttribute(name);
  }
  return value;
}

/**
 * The hours and minutes a clock in `zone` can show now, as "HH:MM": this minute's, and the one
 * before when the page may have drawn its clock before the minute turned (up to `drawnMs` ago).
 */
export function clockReadings(zone, drawnMs = 10_000) {
  const format = new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  const now = Date.now();
  return [...new Set([format.format(new Date(now)), format.format(new Date(now - drawnMs))])];
}

/** Resolves after the page has drawn `n` more frames (the keyboard reveals its field on the next one). */
export function frames(page, n = 3) {
  return page.evaluate(
    (count) =>
      new Promise((done) => {
        const step = (left) => (left === 0 ? done(null) : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
    n,
  );
}

/**
 * The frame of a browser script: serves `dist`, launches Debian's Chromium, lets `work(browser,
 * base)` collect its problems, then prints them and exits non-zero, or prints `done`.
 */
/**
 * Why a flow stopped, in one line: the error's first line and, for a
 * Playwright time-out, what it was waiting for.
 */
export function stoppedBecause(e) {
  // Playwright colours its call log with terminal escapes.
  const lines = String(e?.message ?? e).replace(/\u001b\[[0-9;]*m/g, '').split('\n');
  const waiting = lines.find((l) => /^\s*- (waiting for|waiting|attempting)/.test(l));
  return waiting ? `${lines[0]} (${waiting.trim().replace(/^- /, '')})` : lines[0];
}

export async function runBrowserScript(title, { dist, outDir, chromiumPath }, work, done, { args = [] } = {}) {
  try {
    mkdirSync(outDir, { recursive: true });
    const { server, base } = await serve(dist);
    const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', ...args], timeout: 30_000 });
    let problems;
    try {
      problems = await work(browser, base);
    } finally {
      await browser.close();
      server.close();
    }
    if (problems.length) {
      console.error(`${title} (${problems.length}):\n  ${problems.join('\n  ')}`);
      process.exit(1);
    }
    console.log(`${title}: ${typeof done === 'function' ? done() : done}`);
  } catch (e) {
    console.error(e);
    process.exit(1);
  }
}

/**
 * Starts the till's headless core `corePath` with `home` standing for the user's home (data and
 * logs under it), no display and no session bus unless `env` gives one; resolves once it printed
 * its address, with the child, the address to open, its base and its token.
 */
export function startHeadlessCore(corePath, home, { args = [], env = {} } = {}) {
  const child = spawn(corePath, args, {
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_STATE_HOME: join(home, 'state'),
      PATH: '/usr/bin:/bin',
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/tavelo-test-bus',
      // No system bus: a hub a test starts never reaches the computer's mDNS responder.
      DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/nonexistent/tavelo-test-system-bus',
      LANG: 'C.UTF-8',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the core printed no address: ${out} ${errors}`)), 20_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, address: m[0], base: `http://127.0.0.1:${m[1]}/`, token: m[2] });
      }
    });
    child.on('exit', (code) => reject(new Error(`the core ended with ${code}: ${errors}`)));
  });
}

/** A free TCP port on 127.0.0.1. */
export function freeLoopbackPort() {
  return new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

/** One command on the headless core's loopback port, with its token: the reply's JSON. */
export async function coreCommand(core, name, args = {}) {
  const r = await fetch(`${core.base}__tavelo__/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${core.token}` },
    body: JSON.stringify({ name, args }),
  });
  return r.json();
}

/** SIGTERM, then the exit status (SIGKILL after 20 s); a child that has ended gives its status at once. */
/** One command of a core; its value, or an error naming the command and the refusal. */
export async function coreValue(core, name, args = {}) {
  const reply = await coreCommand(core, name, args);
  if (!reply.ok) throw new Error(`${name}: ${JSON.stringify(reply.error)}`);
  return reply.value;
}

/** Waits until `probe()` gives a value that is not false, null or undefined, polling every 250 ms up to `ms`. */
export async function pollUntil(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await probe();
    if (got !== false && got !== null && got !== undefined) return got;
    if (Date.now() > end) throw new Error(`not within ${ms / 1000} s: ${what}`);
    await new Promise((ok) => setTimeout(ok, 250));
  }
}

/** The text of `locator` without the isolates Arabic puts around embedded strings. */
export async function textOf(locator, wait = { timeout: 15_000 }) {
  return ((await locator.textContent(wait)) ?? '').replace(/[\u2066-\u2069]/g, '').trim();
}

/** What of `testId` lies outside the window: empty when it all shows (or, unless `needed`, when none is there). */
export function outsideWindow(page, testId, { needed = false } = {}) {
  return page.evaluate(([id, mustBe]) => {
    const found = document.querySelectorAll(`[data-testid="${id}"]`);
    if (mustBe && found.length === 0) return [`no ${id}`];
    const out = [];
    for (const el of found) {
      const r = el.getBoundingClientRect();
      if (r.bottom > window.innerHeight + 0.5 || r.top < -0.5 || r.left < -0.5 || r.right > window.innerWidth + 0.5)
        out.push(`${id} is outside the window (${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)})`);
    }
    return out;
  }, [testId, needed]);
}

/** What of the box `testId` lies outside the window, and "no <testId>" when it is not there. */
export const boxOutside = (page, testId) => outsideWindow(page, testId, { needed: true });

/** A text as a person reads it: without its bidi isolates (dropped, not blanked), with plain blanks. */
export const asRead = (said) => (said ?? '').replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();

export function stopCore(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => child.kill('SIGKILL'), 20_000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    child.kill('SIGTERM');
  });
}

/**
 * Starts the in-memory ERP site with the sample outlet (`demo_erp`) writing into `dir`, with its
 * further `args` (say, "--day-open-required"); resolves with the child, what it printed (its
 * address, user, password and staff with their PINs) and the till's settings that lead to it
 * (the variables of its "till.env").
 */
export function startDemoSite(demoErpPath, dir, args = []) {
  const child = spawn(demoErpPath, ['--out', dir, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  return new Promise((resolve, reject) => {
    let out = '';
    let done = false;
    const timer = setTimeout(() => reject(new Error(`the sample site did not start: ${out} ${errors}`)), 20_000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.indexOf('\n');
      if (line < 0 || done) return;
      done = true;
      clearTimeout(timer);
      const site = JSON.parse(out.slice(0, line));
      const env = Object.fromEntries(
        readFileSync(site.env, 'utf8')
          .split('\n')
          .filter((l) => l.includes('='))
          .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]),
      );
      resolve({ child, site, env });
    });
    child.on('exit', (code) => reject(new Error(`the sample site ended with ${code}: ${errors}`)));
  });
}

/**
 * Taps the field `testId` and types `text` into it from the computer's keyboard, once the tap
 * gave the field the focus and the page has settled (the on-screen keyboard scrolls its field
 * into view on the next frames).
 */
export async function typeInto(page, testId, text) {
  await tapOn(page.getByTestId(testId));
  await page.waitForFunction(hasFocus, testId, { timeout: 15_000 });
  await frames(page, 3);
  await page.keyboard.type(text);
}

/** In the page: whether the element with the test id `id` (or one inside it) has the focus. */
function hasFocus(id) {
  const active = document.activeElement;
  return !!active && (active.getAttribute('data-testid') === id || active.closest(`[data-testid="${id}"]`) !== null);
}

/**
 * Types `text` into the field `testId` by finger: taps the field, then each character's key on
 * the till's on-screen keyboard (switched to the letters of the text's language when needed,
 * to its symbols for a digit or sign among letters; English letters in lower case), and "Done",
 * which closes the keyboard.
 */
export async function typeOnScreen(page, testId, text, lang) {
  const words = dictionary(lang);
  const keyboard = page.getByTestId('on-screen-keyboard');
  // The keyboard types into the focused field, and an open one stays open from field to field:
  // the tap must leave this field with the focus and the keyboard open.
  await tapUntil(page.getByTestId(testId), keyboard);
  await page.waitForFunction(hasFocus, testId, { timeout: 15_000 }).catch(() => {
    throw new Error(`the field ${testId} did not take the focus from its tap`);
  });
  // Letters in the other language's layout: its switch key first.
  const wanted = /[\u0600-\u06ff]/.test(text) ? 'ar' : /[a-z]/i.test(text) ? 'en' : null;
  const letters = keyboard.locator('.osk-text');
  if (wanted && (await letters.count()) > 0 && (await letters.getAttribute('data-letters')) !== wanted) {
    const label = words[wanted === 'ar' ? 'keyboard.toArabic' : 'keyboard.toEnglish'];
    await keyboard.locator('[data-key]').filter({ hasText: new RegExp(`^${label}$`) }).tap();
    await keyboard.locator(`.osk-text[data-letters="${wanted}"]`).waitFor({ timeout: 5_000 });
  }
  // The blank is the space key; on the number pad, the point is the decimal key.
  const named = { ' ': words['keyboard.space'], '.': words['keyboard.decimal'] };
  // Digits and signs among letters are on the symbols layer: switched to for them and back.
  const layer = async (symbols) => {
    const pad = keyboard.locator('.osk-text');
    if ((await pad.count()) === 0 || (await pad.getAttribute('data-symbols')) === String(symbols)) return;
    await keyboard.locator(`[data-key="${words[symbols ? 'keyboard.symbols' : 'keyboard.letters']}"]`).tap();
    await keyboard.locator(`.osk-text[data-symbols="${symbols}"]`).waitFor({ timeout: 5_000 });
  };
  for (const ch of text) {
    const find = async () => {
      let key = keyboard.locator(`[data-key="${ch}"]`);
      if ((await key.count()) === 0 && named[ch]) key = keyboard.locator(`[data-key="${named[ch]}"]`);
      return key;
    };
    let key = await find();
    if ((await key.count()) === 0) {
      await layer(!((await keyboard.locator('.osk-text').getAttribute('data-symbols').catch(() => null)) === 'true'));
      key = await find();
    }
    if ((await key.count()) === 0) throw new Error(`the on-screen keyboard has no key for ${JSON.stringify(ch)}`);
    await key.first().tap();
  }
  await layer(false);
  await keyboard.locator(`[data-key="${words['keyboard.done']}"]`).tap();
  await keyboard.waitFor({ state: 'detached', timeout: 15_000 });
}

/**
 * Page script of every context (`watchedContext`): keeps the targets of the browser's own
 * pointerdowns (the last 50), so that a run can tell where a tap's press landed, and
 * `controlOf(target)`: the element a press on `target` acts on, or null. That is the nearest of
 * `target` and its ancestors that a click acts on: a native control (a link, a button, a field, a
 * label, a summary), or an element the page gave a click handler of its own (React keeps an
 * element's handlers on the element itself), such as the clickable rows of the House Account's
 * open bills and of the outlet lists, a dialog's backdrop or the floor's drawer backdrop. A press
 * that reached such an element may have acted.
 */
function recordPresses() {
  const NATIVE = 'a[href], button, input, select, textarea, label, summary';
  const ACTS = ['onClick', 'onPointerUp', 'onDoubleClick'];
  const controlOf = (target) => {
    for (let el = target instanceof Element ? target : null; el; el = el.parentElement) {
      if (el.matches(NATIVE)) return el;
      const props = Object.keys(el).find((k) => k.startsWith('__reactProps$'));
      if (props && ACTS.some((name) => typeof el[props]?.[name] === 'function')) return el;
    }
    return null;
  };
  const presses = { count: 0, last: [], controlOf };
  Object.defineProperty(window, '__tavelo_presses', { value: presses });
  window.addEventListener(
    'pointerdown',
    (e) => {
      if (!e.isTrusted) return;
      presses.count += 1;
      presses.last.push({ n: presses.count, target: e.target });
      if (presses.last.length > 50) presses.last.shift();
    },
    true,
  );
}

/**
 * In the page: where the last press after press number `from` landed, seen from `el` (the
 * element tapped, test id `id`): on it, on another control (named), or on no control.
 */
function pressLanding(el, [from, id]) {
  const presses = window.__tavelo_presses;
  const press = presses.last.filter((p) => p.n > from).at(-1)?.target;
  if (!press) return { on: false, control: null, where: 'nothing (no press reached the page)' };
  if (el.contains(press) || (id && press instanceof Element && press.closest(`[data-testid="${CSS.escape(id)}"]`))) return { on: true };
  const control = presses.controlOf(press);
  const named = (control ?? (press instanceof Element ? press : null))?.closest('[data-testid]')?.getAttribute('data-testid');
  return { on: false, control: control !== null, where: named ?? (press instanceof Element ? press.tagName : String(press)) };
}

/** Whether a press on the element of `locator` acts on a control of the page (`recordPresses`). */
export function isPressable(locator) {
  return locator.evaluate((el) => window.__tavelo_presses.controlOf(el) !== null);
}

/**
 * Taps `locator` once, as a cashier does, and makes sure the press landed on it: the page acts on
 * the control a press lands on, once, however slowly, so a tap is never repeated for a slow answer.
 * A press that landed on no control of the page (the screen moved between Playwright's aim and
 * the press) provably did nothing: it is logged and the control tapped again, three times at
 * most. A press that landed on another control (`recordPresses`: a clickable row among them)
 * throws, naming it.
 */
export async function tapOn(locator) {
  const page = locator.page();
  const element = await locator.elementHandle({ timeout: 15_000 });
  const testId = await element.getAttribute('data-testid');
  const what = testId ?? String(locator);
  try {
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const mark = await page.evaluate(() => window.__tavelo_presses.count);
      await locator.tap();
      // The press reaches the page's script as the tap is dispatched; a busy page may run it late.
      await page.waitForFunction((m) => window.__tavelo_presses.count > m, mark, { timeout: 5_000 }).catch(() => {});
      const landed = await element.evaluate(pressLanding, [mark, testId]);
      if (landed.on) return;
      if (landed.control) throw new Error(`the tap on ${what} landed on ${landed.where}`);
      console.error(`the tap on ${what} landed on ${landed.where}, no control: tapped again`);
    }
    throw new Error(`three taps on ${what} landed on no control`);
  } finally {
    await element.dispose();
  }
}

/**
 * Taps `locator` once (`tapOn`) and waits for `shown` (a locator) for `timeout` ms, a bound a
 * busy machine meets: the page acts on the tap it took, so nothing is tapped twice.
 */
export async function tapUntil(locator, shown, { timeout = 30_000 } = {}) {
  await tapOn(locator);
  await shown.waitFor({ timeout });
}

/**
 * A quick two-finger roll: a finger on the middle of `first` (a locator), a second one on
 * `second` before the first lifts, then the fingers lifted, the first one first unless
 * `secondLiftsFirst`. Sent as the touch screen sends it (no click comes for either finger);
 * resolves once the browser has delivered the lifts.
 */
export async function twoFingerRoll(page, first, second, { secondLiftsFirst = false } = {}) {
  const middle = async (locator) => {
    const box = await locator.boundingBox();
    if (!box) throw new Error(`nothing to roll a finger on: ${locator}`);
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const a = { ...(await middle(first)), id: 1 };
  const b = { ...(await middle(second)), id: 2 };
  const ups = await page.evaluate(() => window.__tavelo_presses.count);
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [a] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [a, b] });
    // A touchEnd names the finger lifted; the last one lifts with an empty list.
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [secondLiftsFirst ? b : a] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  } finally {
    await cdp.detach();
  }
  await page.waitForFunction((n) => window.__tavelo_presses.count >= n + 2, ups, { timeout: 15_000 });
}

/**
 * Holds a finger on the middle of the test id `testId` for 650 ms (a long press, as the floor's
 * table menu opens), through the page's own touch events.
 */
export async function longPress(page, testId) {
  const box = await page.getByTestId(testId).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  await page.waitForTimeout(650);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

/** A 1200 x 900 PNG drawn by the page itself. */
export async function drawnPng(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 900;
    const g = c.getContext('2d');
    g.fillStyle = '#c98a3d';
    g.fillRect(0, 0, 1200, 900);
    g.fillStyle = '#f4e2c0';
    g.beginPath();
    g.arc(600, 450, 300, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL('image/png').split(',')[1];
  });
  return Buffer.from(base64, 'base64');
}

/** Taps the dish `code` on the order screen (`tapOn`) and waits until the order has one line more. */
export async function tapDish(page, code, timeout = 30_000) {
  const count = await page.locator('[data-testid^="line-L"]').count();
  await tapOn(page.getByTestId(`dish-${code}`));
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="line-L"]').length === n, count + 1, { timeout });
}

/**
 * Types `digits` on the PIN pad and sends them as a cashier does: the pad sends a PIN by itself
 * once its check or a short pause allows, so OK is tapped only when, 4 s after the last digit,
 * the pad still shows every digit and is not busy. (An OK tapped while the pad is already
 * sending can land on what lies under a closing dialog.)
 */
export async function submitPin(page, digits) {
  await tapPin(page, digits);
  await sendTypedPin(page, digits.length);
}

/**
 * Sends the `n` digits the PIN pad shows as a cashier does (`submitPin`): OK is tapped only when,
 * 4 s after the last digit, the pad still shows them all and is not busy.
 */
export async function sendTypedPin(page, n) {
  const idleAndFull = (want) => {
    const dots = document.querySelector('[data-testid="pin-dots"]');
    if (!dots || dots.closest('[aria-busy="true"]')) return false;
    return Number(dots.getAttribute('data-filled') ?? -1) === want;
  };
  const sent = await page
    .waitForFunction((want) => {
      const dots = document.querySelector('[data-testid="pin-dots"]');
      return !dots || dots.closest('[aria-busy="true"]') !== null || Number(dots.getAttribute('data-filled') ?? -1) !== want;
    }, n, { timeout: 4_000 })
    .then(() => true)
    .catch(() => false);
  if (!sent && (await page.evaluate(idleAndFull, n).catch(() => false))) {
    await page.getByTestId('pin-ok').tap({ timeout: 2_000 }).catch(() => {});
  }
}

/**
 * Taps the manager `member` in the dialog `box` (a locator) until the chip shows picked, and types
 * their PIN; waits for nothing after it (the dialog may close, or say why not).
 */
export async function typeManagerPin(page, box, member, wait = { timeout: 30_000 }) {
  const chip = box.getByTestId(`picker-chip-${member.user}`);
  await chip.waitFor(wait);
  await tapUntil(chip, box.locator(`[data-testid="picker-chip-${member.user}"][aria-pressed="true"]`));
  await submitPin(page, member.pin);
}

/**
 * Taps the manager `member` in the approval dialog `testId` and types their PIN; waits for
 * `closes` (the dialog itself unless named) to go. A PIN the pad answers with an error stops the
 * run with that error: the pad takes each digit tapped once, so it is not typed again.
 */
export async function managerApproves(page, testId, member, { closes = testId } = {}) {
  const wait = { timeout: 30_000 };
  const box = page.getByTestId(testId);
  const gone = page.getByTestId(closes);
  await box.waitFor(wait);
  await typeManagerPin(page, box, member, wait);
  if (await gone.waitFor({ state: 'detached', ...wait }).then(() => true, () => false)) return;
  const said = ((await box.getByTestId('pin-error').textContent({ timeout: 2_000 }).catch(() => '')) ?? '').trim();
  throw new Error(`the approval ${testId} stayed open after ${member.user}'s PIN${said ? `, its pad saying "${said}"` : ''}`);
}

/**
 * Taps the PIN pad's digits, each once (`tapOn`), and waits for each to show before the next, as a
 * cashier watches the dots; the last digit may send the PIN (the pad busy or gone).
 */
export async function tapPin(page, digits) {
  for (let i = 0; i < digits.length; i += 1) {
    await tapOn(page.getByTestId(`pin-key-${digits[i]}`));
    await page.waitForFunction(
      (n) => {
        const dots = document.querySelector('[data-testid="pin-dots"]');
        if (!dots || dots.closest('[aria-busy="true"]')) return true;
        return Number(dots.getAttribute('data-filled') ?? -1) >= n;
      },
      i + 1,
      { timeout: 30_000 },
    );
    const filled = Number((await page.getByTestId('pin-dots').first().getAttribute('data-filled', { timeout: 1_000 }).catch(() => null)) ?? i + 1);
    if (filled > i + 1) throw new Error(`the PIN pad shows ${filled} digits after ${i + 1} taps`);
  }
}

/**
 * Waits until each of `testIds` is wholly in view above the open on-screen keyboard: on the
 * window, above the keyboard's top, inside every box around it that clips what overflows it
 * (a screen's scrolling area ending at the status strip over the keyboard) and covered at its
 * middle by nothing but a passing notice (not by a form's action band sticking over the form);
 * the keyboard brings them up on its next frames. Records a problem naming the ones that are
 * not, with their boxes.
 */
export async function aboveKeyboard(page, check, testIds, what) {
  const measure = (ids) => {
    const kb = document.querySelector('[data-testid="on-screen-keyboard"]')?.getBoundingClientRect();
    if (!kb) return { ok: false, why: 'no keyboard' };
    const out = ids.map((id) => {
      const el = document.querySelector(`[data-testid="${id}"]`);
      const r = el?.getBoundingClientRect();
      if (!r) return { id, shown: false };
      let limit = kb.top;
      let top = 0;
      for (let a = el.parentElement; a; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowY === 'visible') continue;
        const b = a.getBoundingClientRect();
        limit = Math.min(limit, b.bottom);
        top = Math.max(top, b.top);
      }
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      // A passing notice (the toaster) goes by itself: it hides nothing for good.
      const covered = !hit || !(el === hit || el.contains(hit) || hit.closest('.toaster') !== null);
      return {
        id, top: Math.round(r.top), bottom: Math.round(r.bottom), limit: Math.round(limit),
        ...(covered ? { coveredBy: hit?.getAttribute('data-testid') ?? hit?.className ?? null } : {}),
        shown: r.top >= top - 0.5 && r.bottom <= limit + 0.5 && !covered,
      };
    });
    return { ok: out.every((r) => r.shown), keyboardTop: Math.round(kb.top), boxes: out };
  };
  const until = Date.now() + 5_000;
  let seen = await page.evaluate(measure, testIds);
  while (!seen.ok && Date.now() < until) {
    await frames(page, 2);
    seen = await page.evaluate(measure, testIds);
  }
  if (!seen.ok) check.that(false, `${what}: hidden by the keyboard: ${JSON.stringify(seen)}`);
}

/** Taps the field `testId` until the on-screen keyboard opens on it. */
export async function openKeyboardOn(page, testId, wait = { timeout: 15_000 }) {
  await tapUntil(page.getByTestId(testId), page.getByTestId('on-screen-keyboard'));
  await page.waitForFunction((id) => document.activeElement?.getAttribute('data-testid') === id, testId, wait);
}

/** Closes the open on-screen keyboard with its "Done" key. */
export async function keyboardDone(page, lang, wait = { timeout: 15_000 }) {
  const keyboard = page.getByTestId('on-screen-keyboard');
  await keyboard.locator(`[data-key="${dictionary(lang)['keyboard.done']}"]`).tap();
  await keyboard.waitFor({ state: 'detached', ...wait });
}

/**
 * Sets the fresh till behind `core` up against the sample site (its first restaurant outlet
 * registered) in `lang` and unlocks it with the PIN of `member`; resolves once the screen with
 * the test id `landing` shows.
 */
export async function signInOnSampleSite(page, core, demo, lang, member, landing = 'screen-floor') {
  const wait = { timeout: 15_000 };
  await page.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  await page.getByTestId('setup-screen').waitFor(wait);
  await page.getByTestId('setup-mode-erp').tap();
  await typeInto(page, 'setup-user', demo.site.user);
  await typeInto(page, 'setup-password', demo.site.password);
  await page.getByTestId('setup-connect').tap();
  await page.getByTestId('setup-found').waitFor(wait);
  await page.getByTestId('setup-register').tap();
  await unlockAs(page, member, landing);
}

/** On the lock screen, unlocks with the PIN of `member`; resolves once `landing` shows. */
export async function unlockAs(page, member, landing = 'screen-floor') {
  const wait = { timeout: 15_000 };
  await page.getByTestId(`lock-member-${member.user}`).waitFor(wait);
  await page.getByTestId(`lock-member-${member.user}`).tap();
  await submitPin(page, member.pin);
  await page.getByTestId(landing).waitFor(wait);
}

/**
 * A command of the core behind `page`, called from the page's backend; its answer, or an error
 * whose message is the command's name and the core's refusal as JSON.
 */
export async function invokeCore(page, name, args = {}) {
  const reply = await page.evaluate(
    ([n, a]) => window.__TAVELO_SHELL__.invoke(n, a).then((value) => ({ value }), (refused) => ({ refused })),
    [name, args],
  );
  if ('refused' in reply) throw new Error(`${name}: ${JSON.stringify(reply.refused)}`);
  return reply.value;
}

/**
 * The Chromium argument that trusts the sample site's certificate of this run by its key's
 * SHA-256 pin (the browser's checks stay on for every other certificate), for pages served by
 * the site itself, as its guest pages.
 */
export function trustSiteArgs(demo) {
  const key = new X509Certificate(readFileSync(demo.site.ca)).publicKey.export({ type: 'spki', format: 'der' });
  return [`--ignore-certificate-errors-spki-list=${createHash('sha256').update(key).digest('base64')}`];
}

/** A touch browser context of `size` in `lang` (Arabic or British English) collecting into `problems`. */
export function touchContext(browser, lang, size, problems, extra = {}) {
  return watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB', ...extra }, problems);
}

/** The sizes every flow by finger runs at: the usual window and the window's minimum. */
export const FINGER_SIZES = [
  { width: 1366, height: 820 },
  { width: 1000, height: 640 },
];

/**
 * The options of a script on the real core against the sample site: `--core` and `--demo-erp`
 * (both required) and a session bus (the core keeps its server key in the Secret Service); exits
 * with status 2 when one is missing.
 */
export function realCoreOptions(argv = process.argv) {
  const arg = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : null;
  };
  const corePath = arg('--core');
  const demoErpPath = arg('--demo-erp');
  if (!corePath || !demoErpPath) {
    console.error('--core <tavelo-restaurant-core> and --demo-erp <demo_erp> are required');
    process.exit(2);
  }
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
    console.error('no session bus: run this under scripts/with-keyring');
    process.exit(2);
  }
  return { ...runOptions(argv.slice(2)), corePath, demoErpPath };
}

/**
 * On the floor, seats the first free table by finger; resolves with the table and its order's
 * local id once the order screen shows that order.
 */
export async function seatFreeTable(page, wait = { timeout: 15_000 }) {
  const table = await page
    .locator('button[data-testid^="tile-"][data-state="free"]')
    .evaluateAll((tiles) => tiles.map((t) => t.dataset.testid.slice(5)).find((n) => !n.startsWith('print-') && !n.startsWith('view-')));
  await tapUntil(page.getByTestId(`tile-${table}`), page.getByTestId('seat-start'));
  await tapOn(page.getByTestId('seat-start'));
  await page.waitForFunction(() => /#\/order\/ORD-/.test(location.hash), null, wait);
  const orderId = decodeURIComponent(new URL(page.url()).hash.slice('#/order/'.length));
  await page.locator(`[data-testid="screen-order"][data-order="${orderId}"]`).waitFor(wait);
  return { table, orderId };
}

/**
 * After a send whose tickets wait for printers (the sample outlet has no kitchen printer set up
 * here): waits for the one notice of that cause, the kitchen banner above the screen, and fails
 * when a kitchen toast says it again over the dishes. The banner.
 */
export async function kitchenNotice(page, wait = { timeout: 15_000 }) {
  const banner = page.getByTestId('banner-kitchen');
  await banner.waitFor(wait);
  const toasts = await page.getByTestId('kitchen-toast').count();
  if (toasts > 0) throw new Error(`${toasts} kitchen toast(s) say again what the kitchen banner says`);
  return banner;
}

/**
 * On the order screen, sends what is rung up to the kitchen by finger and waits for the send's
 * toast. No kitchen printer is set up for the sample outlet: each station's ticket waits, told
 * by the kitchen banner above the screen, which stays and covers nothing.
 */
export async function sendToKitchen(page, wait = { timeout: 15_000 }) {
  await page.getByTestId('send-kot').tap();
  await page.getByTestId('sent-toast').first().waitFor(wait);
  await kitchenNotice(page, wait);
}

/** The sample outlet's order of the part-paid runs, in the order rung up: Bill 1 takes the first and the last. */
export const SAMPLE_PART_PAID_DISHES = ['GRILLED-HAMMOUR', 'GREEK-SALAD', 'UMM-ALI', 'WATER'];

/**
 * On the floor, rings up the sample outlet's part-paid order (`SAMPLE_PART_PAID_DISHES`) on a new
 * table order by finger and sends it to the kitchen; its table, order id and line ids in order.
 */
export async function takeSampleOrder(page, check, wait = { timeout: 15_000 }) {
  const { table, orderId } = await seatFreeTable(page, wait);
  for (const code of SAMPLE_PART_PAID_DISHES) await tapDish(page, code);
  await sendToKitchen(page, wait);
  const lines = await page.locator('[data-testid^="line-L"]').evaluateAll((rows) => rows.map((r) => r.dataset.testid.slice(5)));
  check.equal(lines.length, SAMPLE_PART_PAID_DISHES.length, 'lines rung up');
  return { table, orderId, lines };
}

/**
 * From the order screen of the sample order (`takeSampleOrder`), by finger: back to the floor and
 * the table's bill split by item with the second and third dish on Bill 2; Bill 1's payment
 * dialog open. Answers the two parts' ids.
 */
export async function openBill1ByItem(page, { table, orderId, lines }, check, wait = { timeout: 15_000 }) {
  const [first, second, third, last] = lines;
  await page.getByTestId('order-back').tap();
  await page.getByTestId('screen-floor').waitFor(wait);
  await page.getByTestId(`tile-${table}`).click({ button: 'right' });
  await page.getByTestId('menu-split').tap();
  await page.locator(`[data-testid="screen-bill"][data-order="${orderId}"]`).waitFor(wait);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid^="part-"][data-paid]').length >= 2, null, wait);
  const [bill1, bill2] = await page.locator('[data-testid^="part-"][data-paid]').evaluateAll((cards) => cards.map((c) => c.dataset.testid.slice(5)));
  for (const line of [second, third]) {
    await page.getByTestId(`bill-line-${line}`).tap();
    await page.getByTestId(`part-${bill2}`).tap();
    await page.getByTestId(`part-${bill2}`).getByTestId(`bill-line-${line}`).waitFor(wait);
  }
  for (const line of [first, last]) check.equal(await page.getByTestId(`part-${bill1}`).getByTestId(`bill-line-${line}`).count(), 1, `${line} on Bill 1`);
  await page.getByTestId(`part-pay-${bill1}`).tap();
  await page.getByTestId('pay-dialog').waitFor(wait);
  return { bill1, bill2 };
}

/**
 * As `openBill1ByItem`, then Bill 1 paid by card without a receipt. Stays on the bill screen once
 * Bill 1 shows paid; answers the two parts' ids and the amount Bill 1 took.
 */
export async function payBill1ByItem(page, order, check, wait = { timeout: 15_000 }) {
  const { bill1, bill2 } = await openBill1ByItem(page, order, check, wait);
  const pay = page.getByTestId('pay-dialog');
  await pay.getByTestId('pay-method-Card').tap();
  const paid = shownAmount(await pay.getByTestId('pay-due').textContent());
  await pay.getByTestId('pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  await pay.waitFor({ state: 'hidden', ...wait });
  await page.getByTestId('paid-toast').first().waitFor(wait);
  await page.locator(`[data-testid="part-${bill1}"][data-paid="true"]`).waitFor(wait);
  return { bill1, bill2, paid };
}

/**
 * A second screen of the till behind `core` (unlocked by `member` when it shows the lock screen)
 * with the void dialog of the order `order` open on it, its first reason chosen and the manager
 * `manager` offered to approve; answers the page and the dialog.
 */
export async function voidOnSecondScreen(page, core, lang, order, member, manager, wait = { timeout: 15_000 }) {
  const second = await page.context().newPage();
  await second.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  await second.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(wait);
  if (!(await second.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(second, member);
  await tapUntil(second.getByTestId(`tile-${order.table}`), second.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`));
  await second.getByTestId('void-order').tap();
  const dialog = second.getByTestId('void-dialog');
  await dialog.waitFor(wait);
  await dialog.getByTestId('void-reason-0').tap();
  await dialog.getByTestId(`picker-chip-${manager.user}`).waitFor(wait);
  return { second, dialog };
}

/**
 * Once a bill is paid: waits for the paid toast or the completion dialog and leaves the dialog
 * by its floor button; the caller waits for the screen it expects next.
 */
export async function leavePaidBill(page, wait = { timeout: 15_000 }) {
  await page.locator('[data-testid="paid-toast"], [data-testid="payment-complete"]').first().waitFor(wait);
  if (await page.getByTestId('payment-complete').isVisible().catch(() => false)) await page.getByTestId('payment-complete-floor').tap();
}

/**
 * In the open payment dialog `pay`: answers the receipt question (`receipt`), completes the
 * payment, waits for the dialog to go and leaves the paid bill (see `leavePaidBill`).
 */
export async function completePayment(page, pay, { receipt = false, wait = { timeout: 15_000 } } = {}) {
  await pay.getByTestId(receipt ? 'pay-receipt-yes' : 'pay-receipt-no').tap();
  await pay.getByTestId('pay-complete').tap();
  await pay.waitFor({ state: 'hidden', ...wait });
  await leavePaidBill(page, wait);
}

/** The value of the option `name` of the command line; exits with status 2 when it is missing. */
export function requiredOption(name, argv = process.argv) {
  const i = argv.indexOf(name);
  if (i < 0 || !argv[i + 1]) {
    console.error(`${name} is required`);
    process.exit(2);
  }
  return argv[i + 1];
}

/** The variables a headless core needs to reach the sample site and the session's keyring. */
export function realCoreEnv(demo) {
  return {
    ...demo.env,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
    ...(process.env.XDG_RUNTIME_DIR ? { XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR } : {}),
  };
}

/** A 4000 x 3000 JPEG of noise (a bill photo a phone camera takes), drawn and encoded by the page itself. */
export async function bigJpeg(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 4000;
    c.height = 3000;
    const g = c.getContext('2d');
    const img = g.createImageData(400, 300);
    for (let i = 0; i < img.data.length; i++) img.data[i] = (i * 2654435761) % 251;
    for (let x = 0; x < 10; x++) for (let y = 0; y < 10; y++) g.putImageData(img, x * 400, y * 300);
    return c.toDataURL('image/jpeg', 0.95).split(',')[1];
  });
  return Buffer.from(base64, 'base64');
}

/** Of `names`, the commands the core behind `page` answers "unavailable" (a probe with no arguments: not checked). */
export function unavailableCommands(page, names) {
  const probe = () => page.evaluate(
    (list) =>
      Promise.all(
        list.map((name) =>
          window.__TAVELO_SHELL__.invoke(name, {}).then(
            () => null,
            (e) => {
              let err = e;
              try {
                if (typeof e === 'string') err = JSON.parse(e);
              } catch {
                return null;
              }
              return err?.code === 'unavailable' ? name : null;
            },
          ),
        ),
      ).then((r) => r.filter(Boolean)),
    names,
  );
  const watcher = watchers.get(page.context());
  return watcher ? watcher.unchecked(probe) : probe();
}

/**
 * Starts the sample site (with `siteArgs` for demo_erp) and Chromium (with `browserArgs`), runs `flow(browser, demo,
 * lang, size)` for English and Arabic at both finger sizes, then prints the problems and exits
 * non-zero, or prints `done` (a text, or a function giving it once every flow has run). While a
 * flow is being worked on, TAVELO_LANGS ("en", "ar" or "en,ar") and TAVELO_WIDTH (1366 or 1000)
 * narrow the runs down.
 */
export async function runOnSampleSite(title, { demoErpPath, chromiumPath, outDir }, flow, done, { siteArgs = [], browserArgs = [] } = {}) {
  // A fresh clone has no artifacts folder yet, and a flow may write a file
  // there before any screenshot (which would make it) is taken.
  if (outDir) mkdirSync(outDir, { recursive: true });
  const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
  const demo = await startDemoSite(demoErpPath, siteDir, siteArgs);
  const extraArgs = typeof browserArgs === 'function' ? browserArgs(demo) : browserArgs;
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', ...extraArgs], timeout: 30_000 });
  const problems = [];
  try {
    const langs = (process.env.TAVELO_LANGS ?? 'en,ar').split(',');
    const sizes = FINGER_SIZES.filter((s) => !process.env.TAVELO_WIDTH || String(s.width) === process.env.TAVELO_WIDTH);
    for (const lang of langs) for (const size of sizes) problems.push(...(await flow(browser, demo, lang, size)));
  } finally {
    await browser.close();
    await stopCore(demo.child);
    rmSync(siteDir, { recursive: true, force: true });
  }
  if (problems.length) {
    console.error(`${title} (${problems.length}):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`${title}: ${typeof done === 'function' ? done() : done}`);
}

/**
 * A run of several devices over the sample site, once: starts the sample site (with `siteArgs`
 * for demo_erp) and Chromium, runs `run(browser, demo, check)` with a `Check` named `name` (a run
 * that throws is recorded as stopped), then prints the problems under `title` and exits non-zero,
 * or prints `title: done`.
 */
export async function runOnceOnSampleSite(name, title, { demoErpPath, chromiumPath, outDir }, run, done, { siteArgs = [] } = {}) {
  const siteDir = mkdtempSync(join(tmpdir(), 'tavelo-demo-site-'));
  const demo = await startDemoSite(demoErpPath, siteDir, siteArgs);
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'], timeout: 30_000 });
  const check = new Check(name);
  try {
    mkdirSync(outDir, { recursive: true });
    await run(browser, demo, check);
  } catch (e) {
    check.that(false, `run stopped: ${stoppedBecause(e)}`);
  } finally {
    await browser.close();
    await stopCore(demo.child);
    rmSync(siteDir, { recursive: true, force: true });
  }
  if (check.problems.length) {
    console.error(`${title} (${check.problems.length}):\n  ${check.problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`${title}: ${done}`);
}

/**
 * One flow on a headless core with a fresh data folder beside the sample site (with `coreEnv`
 * added to its variables): a touch context in `lang` at `size` (with `contextOptions`), the page
 * `work({ page, core, check, shot, restart })` runs on (`restart()` stops the core and starts it
 * again on the same data folder, giving the new core); a flow that throws is recorded with a
 * screenshot "stopped". Once the core has stopped
 * cleanly after a flow that ran through, `afterStop({ home, check })` may read what it left (its
 * database) before the data folder goes. Gives the problems found, the core's exit status among
 * them.
 */
export async function realCoreFlow(browser, demo, lang, size, { label, shotPrefix, outDir, corePath, contextOptions = {}, afterStop = null, coreEnv = {} }, work) {
  const check = new Check(`${label} ${lang} ${size.width}x${size.height}`);
  const shot = (what) => join(outDir, `${shotPrefix}-${what}-${lang}-${size.width}x${size.height}.png`);
  const home = mkdtempSync(join(tmpdir(), `tavelo-${shotPrefix}-`));
  const env = { ...realCoreEnv(demo), ...coreEnv };
  let core = await startHeadlessCore(corePath, home, { env });
  const restart = async () => {
    const code = await stopCore(core.child);
    if (code !== 0) check.that(false, `the core ended with status ${code} before its restart`);
    core = await startHeadlessCore(corePath, home, { env });
    return core;
  };
  const context = await touchContext(browser, lang, size, check.problems, contextOptions);
  let ranThrough = false;
  try {
    const page = await context.newPage();
    await work({ page, core, check, shot, restart });
    ranThrough = true;
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await context.pages()[0]?.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
    const code = await stopCore(core.child);
    if (code !== 0) check.that(false, `the core ended with status ${code}`);
    if (!ranThrough) printCoreTrail(home, check.name);
    try {
      if (afterStop && ranThrough && code === 0) await afterStop({ home, check });
    } catch (e) {
      check.that(false, `check after the core stopped: ${e.message.split('\n')[0]}`);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
  return check.problems;
}

/**
 * Prints the last lines of the core's newest log file under `home` and its last audit events to
 * stderr, so that the output of a stopped flow says what the core was doing and deciding (the run's
 * folders are removed afterwards).
 */
function printCoreTrail(home, label, lines = 40) {
  try {
    const logs = readdirSync(home, { recursive: true })
      .map((name) => join(home, name))
      .filter((path) => basename(dirname(path)) === 'logs' && statSync(path).isFile());
    logs.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
    if (logs.length === 0) return;
    const tail = readFileSync(logs[0], 'utf8').trimEnd().split('\n').slice(-lines);
    console.error(`${label}: the core's last log lines:\n${tail.map((l) => `    ${l}`).join('\n')}`);
  } catch (e) {
    console.error(`${label}: the core's log could not be read: ${e.message}`);
  }
  try {
    // The audit trail says what the core decided (PIN checks, approvals) where the log is quiet.
    const rows = queryDatabase(
      databaseOf(home),
      'SELECT created_at, event_type, entity_id, actor, detail_json FROM audit_event ORDER BY id DESC LIMIT 20',
    ).reverse();
    console.error(`${label}: the core's last audit events:\n${rows.map((r) => `    ${r.created_at} ${r.event_type} ${r.entity_id ?? ''} by ${r.actor ?? '-'} ${r.detail_json ?? ''}`).join('\n')}`);
  } catch (e) {
    console.error(`${label}: the core's audit events could not be read: ${e.message}`);
  }
}

/** The core's database file in the data folder `home`. */
export function databaseOf(home) {
  const folder = join(home, 'data', 'com.tavelo.restaurant');
  const file = readdirSync(folder).find((f) => f.endsWith('.db') || f.endsWith('.sqlite'));
  if (!file) throw new Error(`no database in ${folder}: ${readdirSync(folder).join(', ')}`);
  return join(folder, file);
}

/** Rows of the core's database `db` (a stopped core's), read with sqlite3 in read-only mode. */
export function queryDatabase(db, sql) {
  const out = execFileSync('sqlite3', ['-json', '-readonly', db, sql], { encoding: 'utf8' }).trim();
  return out === '' ? [] : JSON.parse(out);
}

/**
 * Starts the fake network printer (`fake_printer`, a loopback port, or the loopback `port` given,
 * say to bring a printer back where it was) writing each job into `dir` as "job-N.bin" once its
 * connection closes; resolves with the child, its host and port, `jobs()` (the job files so far,
 * in order), `waitForJobs(n)` (the first `n` job files, or an error after `timeoutMs`) and
 * `waitForJobWhere(accepts, { from, what, timeoutMs })` (the first job file from the `from`-th on
 * that `accepts(file)` takes, each file asked once; an error naming `what` after `timeoutMs`), for
 * jobs whose order the printing does not fix (tickets that print again beside a new one).
 */
/**
 * A `realCoreFlow` whose till prints to a fake network printer of its own (its jobs saved in a
 * folder made for the flow): `work({ ...ctx, printer, step })`, where `step(what)` names the step
 * the flow is in, so that a flow that stops says where. The printer and its folder go when the
 * flow ends.
 */
export async function printerCoreFlow(browser, demo, lang, size, setup, fakePrinterPath, work) {
  const jobsDir = mkdtempSync(join(tmpdir(), `tavelo-${setup.shotPrefix}-jobs-`));
  let printer = null;
  const steps = { at: 'start' };
  try {
    return await realCoreFlow(browser, demo, lang, size, setup, async (ctx) => {
      try {
        printer = await startFakePrinter(fakePrinterPath, jobsDir);
        await work({ ...ctx, printer, step: (what) => (steps.at = what) });
      } catch (e) {
        throw new Error(`${steps.at}: ${stoppedBecause(e)}`);
      }
    });
  } finally {
    printer?.child.kill('SIGTERM');
    rmSync(jobsDir, { recursive: true, force: true });
  }
}

export function startFakePrinter(fakePrinterPath, dir, { port = null } = {}) {
  mkdirSync(dir, { recursive: true });
  const args = port === null ? [dir] : [dir, '--port', String(port)];
  const child = spawn(fakePrinterPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const jobs = () =>
    readdirSync(dir)
      .map((f) => /^job-(\d+)\.bin$/.exec(f))
      .filter(Boolean)
      .sort((a, b) => Number(a[1]) - Number(b[1]))
      .map((m) => join(dir, m[0]));
  const waitForJobs = async (n, timeoutMs = 15_000) => {
    for (let waited = 0; waited <= timeoutMs; waited += 100) {
      const found = jobs();
      if (found.length >= n) return found.slice(0, n);
      await new Promise((ok) => setTimeout(ok, 100));
    }
    throw new Error(`the printer received ${jobs().length} jobs, expected ${n}`);
  };
  const waitForJobWhere = async (accepts, { from = 0, what = 'the job', timeoutMs = 15_000 } = {}) => {
    // Each job is looked at once: a job file is whole once it is there.
    const looked = new Map();
    for (let waited = 0; waited <= timeoutMs; waited += 100) {
      for (const job of jobs().slice(from)) {
        if (!looked.has(job)) looked.set(job, accepts(job));
        if (looked.get(job)) return job;
      }
      await new Promise((ok) => setTimeout(ok, 100));
    }
    throw new Error(`the printer received ${jobs().length} jobs, none ${what}`);
  };
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the fake printer printed no address: ${out} ${errors}`)), 10_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^(127\.0\.0\.1) (\d+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, host: m[1], port: Number(m[2]), jobs, waitForJobs, waitForJobWhere });
      }
    });
    child.on('exit', (code) => reject(new Error(`the fake printer ended with ${code}: ${errors}`)));
  });
}

/** The test ids of the print options' choices, by option (the page's segments and switch). */
const OPTION_CHOICES = { kotMode: 'kot', billMode: 'bill', receiptMode: 'receipt', afterPay: 'afterPay', kotCopies: 'kotCopies', receiptCopies: 'receiptCopies' };

/** Closes the on-screen keyboard when it is open (its "Done" key in the page's language). */
async function closeKeyboard(page) {
  const keyboard = page.getByTestId('on-screen-keyboard');
  if (!(await keyboard.isVisible().catch(() => false))) return;
  const lang = (await page.evaluate(() => document.documentElement.lang)) === 'ar' ? 'ar' : 'en';
  await keyboard.locator(`[data-key="${dictionary(lang)['keyboard.done']}"]`).tap();
  await keyboard.waitFor({ state: 'detached', timeout: 15_000 });
}

/**
 * To the screen `shown` (its test id, or a locator of it) past the manager gate, by finger. The
 * core says whether the gate asks (a gate on the page may be the answer from before the manager
 * signed in, and goes by itself; a screen shown from an access that has run out gives way to the
 * gate); when it asks, the manager `manager` ({user, pin}) is picked and types the PIN.
 */
export async function throughManagerGate(page, manager, shown, wait = { timeout: 15_000 }) {
  const screen = typeof shown === 'string' ? page.getByTestId(shown) : shown;
  const gate = page.getByTestId('manager-gate');
  await screen.or(gate).first().waitFor(wait);
  if (!(await invokeCore(page, 'manager_access')).granted) {
    const chip = gate.getByTestId(`picker-chip-${manager.user}`);
    await chip.waitFor(wait);
    await tapUntil(chip, gate.locator(`[data-testid="picker-chip-${manager.user}"][aria-pressed="true"]`));
    await submitPin(page, manager.pin);
    await gate.waitFor({ state: 'detached', timeout: 30_000 });
  }
  await screen.waitFor(wait);
}

/**
 * On the Printers screen, by finger: the manager gate opened with the PIN of `manager` ({user, pin})
 * when it asks, then `edit()`, then "Save printers". The page goes back to where it was. Gives the
 * saved printer list as the core answers it.
 */
async function onPrintersScreen(page, manager, edit) {
  const wait = { timeout: 15_000 };
  const back = await page.evaluate(() => location.hash);
  await page.evaluate(() => {
    location.hash = '#/settings/printers';
  });
  await throughManagerGate(page, manager, 'printers-page', wait);
  await edit(wait);
  await page.getByTestId('printers-save').tap();
  await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...wait });
  const saved = await invokeCore(page, 'printer_settings');
  await page.evaluate((hash) => {
    location.hash = hash;
  }, back);
  return saved;
}

/** Chooses the print `options` ({kotOnBillPrinter: true, kotMode: 'manual', ...}) on the Printers screen. */
async function choosePrintOptions(page, options) {
  for (const [key, value] of Object.entries(options ?? {})) {
    if (key === 'kotOnBillPrinter') {
      if ((await page.getByTestId('printing-on-bill').getAttribute('aria-checked')) !== String(value)) await page.getByTestId('printing-on-bill').tap();
    } else if (OPTION_CHOICES[key]) {
      await page.getByTestId(`printing-${OPTION_CHOICES[key]}-${value}`).tap();
    } else {
      throw new Error(`the Printers screen has no print option ${key}`);
    }
  }
}

/**
 * Makes the fake printer at `host`:`port` this till's bill and receipt printer through the
 * Printers screen (`onPrintersScreen`): "Add printer", its name and address, "Prints bills and
 * receipts", and, when given, the print `options` chosen on the same page. Gives the saved printer
 * list as the core answers it.
 */
export async function useNetworkPrinter(page, { host, port, manager, name = 'Counter printer', options = null }) {
  return onPrintersScreen(page, manager, async (wait) => {
    await page.getByTestId('printers-add').tap();
    const card = page.locator('[data-testid^="printer-card-"][data-station="false"]').last();
    await card.waitFor(wait);
    const id = await card.getAttribute('data-testid');
    await page.getByTestId(`${id}-name`).fill('');
    await typeInto(page, `${id}-name`, name);
    await closeKeyboard(page);
    await typeInto(page, `${id}-address`, port === 9100 ? host : `${host}:${port}`);
    await closeKeyboard(page);
    if ((await page.getByTestId(`${id}-receipt`).getAttribute('aria-checked')) !== 'true') await page.getByTestId(`${id}-receipt`).tap();
    await choosePrintOptions(page, options);
  });
}

/** Chooses the print `options` on the Printers screen and saves them (`onPrintersScreen`). */
export async function usePrintOptions(page, { manager, options }) {
  return onPrintersScreen(page, manager, () => choosePrintOptions(page, options));
}

/** One readable line per ESC/POS command of the job file `job`, by the `escpos-dump` tool. */
export function decodeJob(escposDumpPath, job) {
  return execFileSync(escposDumpPath, [job], { encoding: 'utf8' }).split('\n').filter((l) => l !== '');
}

/** Draws the job file `job` as the paper would look into the PNG `png` (`escpos-preview`). */
export function previewJob(escposPreviewPath, job, png) {
  execFileSync(escposPreviewPath, [job, png], { stdio: ['ignore', 'ignore', 'pipe'] });
}

// ---- the real-core scripts' readings of a page ---------------------------------------------

const SHOWN = { timeout: 15_000 };

/** A touch context in `lang` at `size` whose console and request failures count as problems of `whose` unless `quiet()`. */
export function fingerContext(browser, { lang, size }, problems, whose, quiet = () => false) {
  const named = { push: (...found) => problems.push(...found.map((p) => `${whose}: ${p}`)) };
  return watchedContext(browser, { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' }, named, quiet);
}

/** The flat text of the first element with `testId` in `scope`. */
export async function said(scope, testId, wait = SHOWN) {
  return asRead(await scope.getByTestId(testId).first().textContent(wait));
}

/** Waits for a toast saying `text` as a person reads it (its bidi isolates aside). */
export async function toastSaying(page, text, wait = SHOWN) {
  const toasts = page.getByTestId('toast');
  await pollUntil(async () => (await toasts.allTextContents()).some((t) => asRead(t) === asRead(text)), wait.timeout, `a toast saying "${text}"`);
}

/** The sync problems tab of the settings, through the manager's gate when it asks. */
export async function openSyncTab(page, manager, wait = SHOWN) {
  await page.evaluate(() => {
    location.hash = '#/settings/sync';
  });
  const tab = page.getByTestId('sync-tab');
  const gate = page.getByTestId('manager-gate');
  await tab.or(gate).first().waitFor(wait);
  if (await gate.isVisible()) await throughManagerGate(page, manager, 'sync-tab');
  await tab.waitFor(wait);
}

/**
 * A pattern of the page's phrase `key` in `lang` whose parameters `names` are caught as named
 * groups (a parameter the phrase repeats must read the same each time).
 */
export function shapeOf(lang, key, names) {
  const marks = Object.fromEntries(names.map((n, i) => [n, `\u0000${i}\u0000`]));
  let escaped = asRead(phrase(dictionary(lang), lang, key, marks)).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  names.forEach((n, i) => {
    const mark = `\u0000${i}\u0000`;
    escaped = escaped.replace(mark, `(?<${n}>.+?)`).split(mark).join(`\\k<${n}>`);
  });
  return new RegExp(`^${escaped}$`);
}
