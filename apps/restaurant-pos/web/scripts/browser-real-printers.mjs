#!/usr/bin/env node
// The Printers screen on a real till, by finger, in Debian's Chromium, inside a network
// namespace made for the run (scripts/in-test-netns: nothing here talks outside it): the
// in-memory ERP site with the sample outlet (`demo_erp`) on its loopback, fake network printers
// at 10.77.0.2:9100 (bills; status 0x12: paper OK) and 10.77.0.2:9101 (status 0x72: out of paper), a private cupsd
// (`private_cupsd`) with a capture queue "Counter_USB" and a queue faulted with
// "media-empty-error", and for each language (English, Arabic) and size (1366 x 820,
// 1000 x 640) a headless core with a fresh data folder told the private cupsd's socket. A
// manager adds the bill printer at "10.77.0.2" (saved at 9100, shown again without the port),
// prints a test page on it (decoded: "Address" 10.77.0.2:9100), checks its paper ("Paper OK"),
// the 0x72 printer's ("Out of paper") and a stopped one's ("Not reachable", the problem on
// hover); a second card on "Installed printer": "Look again" lists the private queues, its test
// page lands in the capture file (decoded), the faulted queue's paper check says out of paper;
// ticket copies 2 and receipts "When asked" are saved and read back after a core restart; the
// outlet's own kitchen printers (`demo_erp --kitchen-printers`, fake printers at 10.77.0.3): the
// server's "Kitchen" card shows its address read-only, the "Bar" card is set up at
// 10.77.0.3:9101, and an order fired on the order screen prints its tickets on both (decoded);
// with the core stopped its stored printer list is checked. Fails on any console or page error;
// keeps screenshots and the test page's picture.
//
// Run it as: scripts/in-test-netns scripts/with-keyring node scripts/browser-real-printers.mjs
//   --core <tavelo-restaurant-core> --demo-erp <demo_erp> --fake-printer <fake_printer>
//   --private-cupsd <private_cupsd> --escpos-dump <escpos-dump> --escpos-preview <escpos-preview>
//   [--out <folder>]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  databaseOf, decodeJob, dictionary, invokeCore, phrase, previewJob, queryDatabase, realCoreFlow, realCoreOptions, requiredOption, runOnSampleSite,
  seatFreeTable, signInOnSampleSite, typeInto, unlockAs, tapDish,
  stoppedBecause,
} from './browser-support.mjs';

if (!process.env.TAVELO_TEST_NETNS) {
  console.error('run this inside scripts/in-test-netns: its printers listen on addresses of a namespace made for the run');
  process.exit(2);
}
const options = realCoreOptions();
const tool = (name) => requiredOption(name);
const tools = { fakePrinter: tool('--fake-printer'), cupsd: tool('--private-cupsd'), dump: tool('--escpos-dump'), preview: tool('--escpos-preview') };
const WAIT = { timeout: 15_000 };
const BILLS = { host: '10.77.0.2', port: 9100 };
const NO_PAPER = { host: '10.77.0.2', port: 9101 };
const STOPPED = { host: '10.77.0.2', port: 9102 };
// The sample outlet's own kitchen printers (demo_erp --kitchen-printers): "Kitchen" at the far end
// of the veth pair, set on the server; "Bar" is set up on the till beside it.
const KITCHEN = { host: '10.77.0.3', port: 9100 };
const BAR = { host: '10.77.0.3', port: 9101 };

const textOf = (commands) => commands.filter((l) => / text "/.test(l)).join('\n');

/** A child started with `args` once it printed a line matching `pattern`; its match and the child. */
function started(path, args, pattern, what) {
  const child = spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${out} ${errors}`)), 20_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, m });
      }
    });
    child.on('exit', (code) => reject(new Error(`${what} ended with ${code}: ${errors}`)));
  });
}

/** The job files a fake printer wrote into `dir`, in order. */
function jobsIn(dir) {
  return readdirSync(dir)
    .map((f) => /^job-(\d+)\.bin$/.exec(f))
    .filter(Boolean)
    .sort((a, b) => Number(a[1]) - Number(b[1]))
    .map((m) => join(dir, m[0]));
}

async function until(what, test, timeoutMs = 15_000) {
  for (let waited = 0; waited <= timeoutMs; waited += 200) {
    const v = test();
    if (v) return v;
    await new Promise((ok) => setTimeout(ok, 200));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function setAddress(page, id, address) {
  await page.getByTestId(`${id}-address`).fill('');
  await typeInto(page, `${id}-address`, address);
}

async function cardNamed(page, name) {
  const card = page.locator(`[data-testid^="printer-card-"][data-name="${name}"]`);
  await card.waitFor(WAIT);
  return card.getAttribute('data-testid');
}

async function openPrinters(page) {
  await page.evaluate(() => {
    location.hash = '#/settings/printers';
  });
  await page.getByTestId('printers-page').waitFor(WAIT);
}

function flow(browser, demo, lang, size, rig) {
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const setup = {
    label: 'real printers',
    shotPrefix: 'real-printers',
    outDir: options.outDir,
    corePath: options.corePath,
    coreEnv: { CUPS_SERVER: rig.cupsServer },
    afterStop: ({ home, check }) => {
      const row = queryDatabase(databaseOf(home), "SELECT value FROM rest_meta WHERE key = 'printers'")[0];
      const list = JSON.parse(row?.value ?? '[]');
      check.equal(list.length, 3, 'stored printers');
      const byName = (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
      check.equal(JSON.stringify(list.map((p) => [p.name, p.connection, p.host, p.port, p.queue, p.receipt]).sort(byName)), JSON.stringify([
        ['Bar', 'network', BAR.host, BAR.port, null, false],
        [say('printers.newName', { n: 1 }), 'network', BILLS.host, 9100, null, true],
        [say('printers.newName', { n: 2 }), 'installed', '', 9100, 'Paper_out', false],
      ]), 'the stored printer list');
    },
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot, restart }) => {
    let at = 'sign in';
    try {
      await signInOnSampleSite(page, core, demo, lang, manager, 'screen-floor');
      await openPrinters(page);

      at = 'the bill printer';
      await page.getByTestId('printers-add').tap();
      const first = await cardNamed(page, say('printers.newName', { n: 1 }));
      await setAddress(page, first, BILLS.host);
      await page.getByTestId('printers-save').tap();
      await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...WAIT });
      check.equal(await page.getByTestId(`${first}-address`).inputValue(), BILLS.host, 'the saved address');

      at = 'its test page';
      const before = jobsIn(rig.billsDir).length;
      await page.getByTestId(`${first}-test`).tap();
      const [job] = await until('the test page', () => (jobsIn(rig.billsDir).length > before ? jobsIn(rig.billsDir).slice(before) : null));
      const commands = decodeJob(tools.dump, job);
      writeFileSync(shot('test-page').replace(/\.png$/, '.txt'), `${commands.join('\n')}\n`);
      previewJob(tools.preview, job, shot('test-page'));
      check.that(/Address\s+10\.77\.0\.2:9100/.test(textOf(commands)), 'the test page does not read "Address 10.77.0.2:9100"');

      at = 'paper checks';
      await page.getByTestId(`${first}-paper-check`).tap();
      await page.getByTestId(`${first}-paper-state`).filter({ hasText: say('printers.paper.ok') }).waitFor(WAIT);
      await page.getByTestId('printers-add').tap();
      const second = await cardNamed(page, say('printers.newName', { n: 2 }));
      await setAddress(page, second, `${NO_PAPER.host}:${NO_PAPER.port}`);
      await page.getByTestId(`${second}-paper-check`).tap();
      await page.getByTestId(`${second}-paper-state`).filter({ hasText: say('printers.paper.out') }).waitFor(WAIT);
      await setAddress(page, second, `${STOPPED.host}:${STOPPED.port}`);
      await page.getByTestId(`${second}-paper-check`).tap();
      await page.getByTestId(`${second}-paper-state`).filter({ hasText: say('printers.unreachable') }).waitFor(WAIT);
      check.that(((await page.getByTestId(`${second}-paper-problem`).getAttribute('title')) ?? '').includes(`${STOPPED.host}:${STOPPED.port}`), 'the problem of the stopped printer is not on hover');

      at = 'the installed printer';
      await page.getByTestId(`${second}-installed`).tap();
      await page.getByTestId(`${second}-refresh`).tap();
      const queue = page.getByTestId(`${second}-queue`);
      await queue.locator('option', { hasText: 'Counter_USB' }).waitFor({ state: 'attached', ...WAIT });
      check.that((await queue.locator('option', { hasText: 'Paper_out' }).count()) === 1, 'the faulted queue is not listed');
      await queue.selectOption('Counter_USB');
      await page.getByTestId(`${second}-test`).tap();
      await until('the captured test page', () => existsSync(rig.capture) && readFileSync(rig.capture).length > 0);
      const captured = decodeJob(tools.dump, rig.capture);
      check.that(/Printer\s+Counter_USB/.test(textOf(captured)), 'the captured test page does not name its queue');
      // The faulted queue tells its state once a job reaches its backend: a test page first.
      await queue.selectOption('Paper_out');
      await page.getByTestId(`${second}-test`).tap();
      const out = page.getByTestId(`${second}-paper-state`).filter({ hasText: say('printers.paper.out') });
      for (let tries = 0; tries < 10 && (await out.count()) === 0; tries++) {
        await page.getByTestId(`${second}-paper-check`).tap();
        await out.waitFor({ timeout: 1_500 }).catch(() => {});
      }
      await out.waitFor(WAIT);

      at = 'the print options';
      await page.getByTestId('printing-kotCopies-2').tap();
      await page.getByTestId('printing-receipt-ask').tap();
      await page.screenshot({ path: shot('cards'), fullPage: true });
      await page.getByTestId('printers-save').tap();
      await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...WAIT });

      at = 'after a restart';
      // The page leaves the core first, so that nothing of it calls the stopped one (leaving
      // cuts the page's event stream and any call in flight: loads the run abandoned, no faults).
      await page.goto('about:blank');
      const again = await restart();
      await page.goto(`${again.base}?lang=${lang}#token=${again.token}`, { waitUntil: 'load', timeout: 20_000 });
      await unlockAs(page, manager, 'screen-floor');
      await openPrinters(page);
      check.equal(await page.getByTestId('printing-kotCopies-2').getAttribute('aria-checked'), 'true', 'ticket copies after a restart');
      check.equal(await page.getByTestId('printing-receipt-ask').getAttribute('aria-checked'), 'true', 'receipts when asked after a restart');
      check.equal(await page.getByTestId(`${await cardNamed(page, say('printers.newName', { n: 1 }))}-address`).inputValue(), BILLS.host, 'the address after a restart');

      at = 'the kitchen printers';
      const kitchen = await cardNamed(page, 'Kitchen');
      check.equal(await page.getByTestId(`${kitchen}-server-address`).inputValue(), `${KITCHEN.host}:${KITCHEN.port}`, 'the server\'s kitchen address');
      check.equal(await page.getByTestId(`${kitchen}-address`).count(), 0, 'the server\'s kitchen printer has an address field');
      const bar = await cardNamed(page, 'Bar');
      await setAddress(page, bar, `${BAR.host}:${BAR.port}`);
      await page.getByTestId('printers-save').tap();
      await page.getByTestId('printers-unsaved').waitFor({ state: 'detached', ...WAIT });
      await page.screenshot({ path: shot('kitchen-cards'), fullPage: true });

      at = 'an order fired';
      await page.evaluate(() => {
        location.hash = '#/floor';
      });
      await page.getByTestId('screen-floor').waitFor(WAIT);
      at = 'an order fired: seating';
      await seatFreeTable(page, WAIT);
      at = 'an order fired: its dishes';
      // Dishes without choices: a tap adds the line.
      for (const code of ['HUMMUS', 'WATER']) {
        await tapDish(page, code);
      }
      const kitchenBefore = jobsIn(rig.kitchenDir).length;
      const barBefore = jobsIn(rig.barDir).length;
      at = 'an order fired: sending';
      await page.getByTestId('send-kot').tap();
      await page.getByTestId('sent-toast').first().waitFor(WAIT);
      at = 'an order fired: the tickets';
      for (const [dir, before, dish, where] of [[rig.kitchenDir, kitchenBefore, 'Hummus', 'Kitchen'], [rig.barDir, barBefore, 'Water', 'Bar']]) {
        const [ticket] = await until(`the ticket on ${where}`, () => (jobsIn(dir).length > before ? jobsIn(dir).slice(before) : null));
        const lines = decodeJob(tools.dump, ticket);
        writeFileSync(shot(`ticket-${where}`).replace(/\.png$/, '.txt'), `${lines.join('\n')}\n`);
        check.that(textOf(lines).includes(dish), `the ticket on ${where} does not name ${dish}`);
      }
    } catch (e) {
      const queues = await invokeCore(page, 'installed_printers').then((q) => JSON.stringify(q), (r) => r.message);
      throw new Error(`${at}: ${stoppedBecause(e)} (queues: ${queues})`);
    }
  }).finally(() => rmSync(rig.capture, { force: true }));
}

const work = mkdtempSync(join(tmpdir(), 'tavelo-real-printers-'));
const rig = { billsDir: join(work, 'bills'), kitchenDir: join(work, 'kitchen'), barDir: join(work, 'bar'), capture: join(work, 'counter-usb.bin') };
const children = [];
// The sample-site runner ends the process when a flow failed: the printers and cupsd go with it.
process.on('exit', () => {
  for (const c of children) {
    c.stdin.end();
    c.kill('SIGTERM');
  }
  rmSync(work, { recursive: true, force: true });
});
try {
  const bills = await started(tools.fakePrinter, [rig.billsDir, '--bind', BILLS.host, '--port', String(BILLS.port), '--status', '0x12'], /\d+\n/, 'the bill printer');
  const noPaper = await started(tools.fakePrinter, [join(work, 'no-paper'), '--bind', NO_PAPER.host, '--port', String(NO_PAPER.port), '--status', '0x72'], /\d+\n/, 'the printer without paper');
  const cupsd = await started(tools.cupsd, [`Counter_USB=capture:${rig.capture}`, 'Paper_out=fault:media-empty-error'], /CUPS_SERVER=(\S+)\n/, 'the private cupsd');
  const kitchen = await started(tools.fakePrinter, [rig.kitchenDir, '--bind', KITCHEN.host, '--port', String(KITCHEN.port), '--status', '0x12'], /\d+\n/, 'the kitchen printer');
  const bar = await started(tools.fakePrinter, [rig.barDir, '--bind', BAR.host, '--port', String(BAR.port), '--status', '0x12'], /\d+\n/, 'the bar printer');
  children.push(bills.child, noPaper.child, cupsd.child, kitchen.child, bar.child);
  rig.cupsServer = cupsd.m[1];
  await runOnSampleSite(
    'the printers of a real till',
    options,
    (browser, demo, lang, size) => flow(browser, demo, lang, size, rig),
    `the bill printer added by address, its test page decoded, paper OK, out of paper and not reachable, an installed printer's test page captured and its faulted queue out of paper, the options read back after a restart, the server's kitchen printer shown read-only, the bar printer set up and an order's tickets on both, the stored list checked, in English and Arabic at both sizes (screenshots in ${options.outDir})`,
    { siteArgs: ['--kitchen-printers'] },
  );
} finally {
  for (const c of children) {
    c.stdin.end();
    c.kill('SIGTERM');
  }
}
