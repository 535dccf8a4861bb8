#!/usr/bin/env node
// The kitchen display on the demo backend in Debian's Chromium, by finger, in English and Arabic
// at 1366 x 820 and 1000 x 640: the board of all stations (the seeded tickets, the late one in
// late colour), a till firing a new ticket that shows at once, a tap moving its line new →
// preparing → ready, the rush flag putting it first, bump and recall, a void notice until "OK",
// the hub-down bar while the demo's hub is down, a station's tab, and the expo view (an order
// served leaves it; switched off, "/expo" leads to all stations). Fails on
// any console or page error; keeps screenshots.
//
//   node scripts/browser-kds.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { attributeOnceSet, Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, textOnceShown, touchContext } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const WORDS = 'unlocked,till,no-void-pin,expo';

/** The ids of the open ticket cards in their order on the board. */
const ticketOrder = (page) => page.evaluate(() => [...document.querySelectorAll('[data-testid^="kds-ticket-"]')].map((e) => e.dataset.testid.slice('kds-ticket-'.length)));

async function kdsFlow(browser, base, lang, size) {
  const name = `kds ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `kds-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  try {
    const page = await context.newPage();
    await page.goto(`${base}/kds/index.html?${new URLSearchParams({ mock: WORDS, lang })}`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('kds-board').waitFor(WAIT);
    await page.waitForURL(/#\/all$/, WAIT);
    await page.getByTestId('kds-ticket-KOT-7').waitFor(WAIT);
    await page.evaluate(() => document.fonts.ready);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');
    check.equal(await page.title(), 'Tavelo Kitchen Display', 'page title');
    // The seeded ticket fired 94 minutes ago on a 15-minute station is late.
    check.equal(await page.getByTestId('kds-ticket-KOT-7').getAttribute('data-state'), 'late', 'state of the old ticket');
    check.that((await page.getByTestId('kds-late-count').textContent())?.length > 0, 'no late count');
    const before = await ticketOrder(page);
    check.that(before.length >= 3, `seeded tickets ${JSON.stringify(before)}`);
    const wide = await page.evaluate(() => [...document.querySelectorAll('.kds-card')].map((e) => e.getBoundingClientRect().width));
    check.that(wide.every((w) => w >= 290), `cards narrower than 290 px: ${JSON.stringify(wide)}`);
    const cut = await page.evaluate(() =>
      [...document.querySelectorAll('.kds-tab, .kds-figures span, .kds-tools .btn')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
    );
    check.equal(cut.length, 0, `texts cut short ${JSON.stringify(cut)}`);
    await page.screenshot({ path: shot('board') });

    // A till fires a ticket: it shows at once, newest last.
    await page.getByTestId('kds-sim-fire').tap();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid^="kds-ticket-"]').length === n + 1, before.length, WAIT);
    const fresh = (await ticketOrder(page)).find((id) => !before.includes(id));
    check.that(fresh?.startsWith('KOT-KDS-SIM-'), `the new ticket ${fresh}`);
    const card = page.getByTestId(`kds-ticket-${fresh}`);
    check.equal(await card.getAttribute('data-state'), 'ok', 'a new ticket is on time');
    const line = card.locator('[data-testid^="kds-line-"]').first();
    check.equal(await line.getAttribute('data-state'), 'new', 'the new line');
    check.that((await line.textContent()).includes(text['kds.st.new']), 'the chip reads New');
    await line.locator('button').tap();
    check.equal(await attributeOnceSet(line, 'data-state', 'preparing'), 'preparing', 'a tap makes it preparing');
    await line.locator('button').tap();
    check.equal(await attributeOnceSet(line, 'data-state', 'ready'), 'ready', 'a second tap makes it ready');
    check.equal(await line.locator('button').count(), 0, 'a ready line is no button');
    check.that(await card.isVisible(), 'a ticket with a line still to make stays open');

    // Rush: pressed, and the ticket goes first.
    await page.getByTestId(`kds-rush-${fresh}`).tap();
    check.equal(await attributeOnceSet(page.getByTestId(`kds-rush-${fresh}`), 'aria-pressed', 'true'), 'true', 'rush pressed');
    await page.waitForFunction((id) => document.querySelector('[data-testid^="kds-ticket-"]')?.dataset.testid === `kds-ticket-${id}`, fresh, WAIT).catch(() => {});
    check.equal((await ticketOrder(page))[0], fresh, 'a rush ticket comes first');
    check.that((await card.textContent()).includes(text['kds.rush']), 'no RUSH badge');
    await page.screenshot({ path: shot('rush') });

    // Bump, then recall the most recently bumped ticket.
    await page.getByTestId(`kds-bump-${fresh}`).tap();
    await card.waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('kds-recall').tap();
    const number = fresh.split('-').at(-1);
    const recalled = say('kds.recalled', { no: number });
    await page.getByText(recalled).waitFor(WAIT);
    await card.waitFor(WAIT);
    check.equal(await attributeOnceSet(line, 'data-state', 'preparing'), 'preparing', 'a recalled ready line goes back to preparing');

    // A void: the notice stays until "OK".
    await page.getByTestId('kds-sim-void').tap();
    const notice = page.getByTestId(`kds-void-${fresh}`);
    await notice.waitFor(WAIT);
    check.that((await textOnceShown(notice, text['kds.voidTicket'])).includes(text['kds.voidTicket']), 'the notice says stop');
    check.equal(await card.count(), 0, 'a void ticket is not open too');
    await page.screenshot({ path: shot('void') });
    await page.getByTestId(`kds-dismiss-${fresh}`).tap();
    await notice.waitFor({ state: 'detached', ...WAIT });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tavelo.kds.dismissedVoids') ?? '[]'));
    check.that(stored.includes(fresh), `dismissed list ${JSON.stringify(stored)}`);

    // The hub down: the bar over the last tickets; back: gone.
    await page.getByTestId('kds-sim-hub').tap();
    const bar = page.getByTestId('kds-hub-down');
    await bar.waitFor(WAIT);
    check.equal(await bar.textContent(), text['kds.hubDown'], 'hub-down bar');
    check.that((await ticketOrder(page)).length >= before.length, 'the last tickets stay under the bar');
    await page.screenshot({ path: shot('hub-down') });
    await page.getByTestId('kds-sim-hub').tap();
    await bar.waitFor({ state: 'detached', ...WAIT });

    // A station's own view, then the expo.
    await page.getByTestId('kds-tab-Drinks Bar').tap();
    await page.waitForURL(/#\/Drinks%20Bar$/, WAIT);
    await page.getByTestId('kds-board').and(page.locator('[data-view="Drinks Bar"]')).waitFor(WAIT);
    const bar2 = await ticketOrder(page);
    check.that(!bar2.includes('KOT-7') && bar2.length > 0, `the bar's tickets ${JSON.stringify(bar2)}`);
    check.equal(await page.locator('.kds-card .kds-station').count(), 0, 'a station view names no station on its cards');
    await page.screenshot({ path: shot('station') });
    // Nothing of the bar was bumped: nothing to recall.
    await page.getByTestId('kds-recall').tap();
    await page.getByText(text['kds.nothingToRecall']).first().waitFor(WAIT);
    await page.getByTestId('kds-tab-expo').tap();
    await page.getByTestId('kds-expo').waitFor(WAIT);
    check.equal(await page.getByTestId('kds-recall').count(), 0, 'no recall in the expo');
    const readyCard = page.locator('[data-testid^="kds-expo-ready-"]').first();
    await readyCard.waitFor(WAIT);
    const readyId = (await readyCard.getAttribute('data-testid')).slice('kds-expo-ready-'.length);
    check.that((await page.getByTestId('kds-expo').textContent()).includes(text['kds.inProgress']), 'no still-cooking column');
    await page.screenshot({ path: shot('expo') });
    // "Served" marks the ready lines served: the order leaves the column.
    await page.getByTestId(`kds-served-${readyId}`).tap();
    await page.getByTestId(`kds-expo-ready-${readyId}`).waitFor({ state: 'detached', ...WAIT });
    await page.close();

    // The expo switched off: "/expo" leads to all stations.
    const off = await context.newPage();
    await off.goto(`${base}/kds/index.html?${new URLSearchParams({ mock: 'unlocked', lang })}#/expo`, { waitUntil: 'load', timeout: 20_000 });
    await off.waitForURL(/#\/all$/, WAIT);
    check.equal(await off.getByTestId('kds-tab-expo').count(), 0, 'no expo tab when switched off');
    await off.close();
  } catch (e) {
    check.that(false, `flow failed: ${e.stack ?? e}`);
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript('kitchen display on the demo backend', options, async (browser, base) => {
  const problems = [];
  for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await kdsFlow(browser, base, lang, size)));
  return problems;
}, `fired, tapped, rushed, bumped, recalled, voided, hub down and expo in English and Arabic at both sizes (screenshots in ${options.outDir})`);
