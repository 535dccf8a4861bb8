// What the runs of two screens (or two tills) on one order share: a second screen of a till, the
// way to an order's screen by finger, and a gate on a page's event stream, so that a page can be
// made to hear nothing for a while (its "orders://changed" and every other event held back, then
// delivered in order), as a screen whose link is slow hears a change only after it acted.
import { tapUntil, unlockAs } from './browser-support.mjs';

/**
 * Run in the page before its scripts: the events of the headless core come as one streaming
 * fetch of "/__tavelo__/events"; its body is passed on chunk by chunk, each held back while
 * `window.__taveloHoldEvents` is true.
 */
function eventGate() {
  const fetched = window.fetch.bind(window);
  window.__taveloHoldEvents = false;
  const open = async () => {
    while (window.__taveloHoldEvents) await new Promise((resolve) => setTimeout(resolve, 20));
  };
  window.fetch = async (input, init) => {
    const res = await fetched(input, init);
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!String(url).includes('/__tavelo__/events') || !res.body) return res;
    const reader = res.body.getReader();
    const body = new ReadableStream({
      async pull(controller) {
        const { value, done } = await reader.read();
        await open();
        if (done) controller.close();
        else controller.enqueue(value);
      },
      cancel(reason) {
        return reader.cancel(reason);
      },
    });
    return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
  };
}

/** Puts the event gate into `page`, before it loads anything. */
export function gateEvents(page) {
  return page.addInitScript(eventGate);
}

/** From now on `page` hears nothing (its gate must be in: `gateEvents`). */
export async function holdBack(page) {
  await page.evaluate(() => {
    window.__taveloHoldEvents = true;
  });
}

/** `page` hears again, what came meanwhile first. */
export async function releaseEvents(page) {
  await page.evaluate(() => {
    window.__taveloHoldEvents = false;
  });
}

/** Runs `work` while `page` hears nothing; it hears again afterwards, whatever `work` did. */
export async function withHeldEvents(page, work) {
  await holdBack(page);
  try {
    return await work();
  } finally {
    await releaseEvents(page).catch(() => {});
  }
}

/**
 * A second screen of the till behind `core` (a page of the same browser), its event gate in,
 * unlocked by `member` when it shows the lock screen; resolves with the page on the floor.
 */
export async function openSecondScreen(page, core, lang, member, wait = { timeout: 15_000 }) {
  const second = await page.context().newPage();
  await gateEvents(second);
  await second.goto(`${core.base}?lang=${lang}#token=${core.token}`, { waitUntil: 'load', timeout: 20_000 });
  await second.locator('[data-testid="screen-floor"], [data-testid^="lock-member-"]').first().waitFor(wait);
  if (!(await second.getByTestId('screen-floor').isVisible().catch(() => false))) await unlockAs(second, member);
  return second;
}

/** `page` on the order screen of `order` ({ table, orderId }), by finger from wherever it is. */
export async function onOrder(page, order, wait = { timeout: 15_000 }) {
  const screen = page.locator(`[data-testid="screen-order"][data-order="${order.orderId}"]`);
  if (await screen.isVisible().catch(() => false)) return;
  if (!(await page.getByTestId('screen-floor').isVisible().catch(() => false))) {
    await page.getByTestId('nav-floor').tap();
    await page.getByTestId('screen-floor').waitFor(wait);
  }
  await tapUntil(page.getByTestId(`tile-${order.table}`), screen);
}

/**
 * The order's "Void order" dialog of `order` opened on `page` with its first reason, the manager
 * offered; `reach` bounds the way to the order screen.
 */
export async function openOrderVoid(page, order, manager, reach = { timeout: 15_000 }) {
  const wait = { timeout: 15_000 };
  await onOrder(page, order, reach);
  await page.getByTestId('void-order').tap();
  const dialog = page.getByTestId('void-dialog');
  await dialog.waitFor(wait);
  await dialog.getByTestId('void-reason-0').tap();
  await dialog.getByTestId(`picker-chip-${manager.user}`).waitFor(wait);
  return dialog;
}
