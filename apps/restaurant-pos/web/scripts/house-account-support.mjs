// What the House Account runs on a real till share: closing the on-screen keyboard, waiting for
// a customer search to settle and for a condition read from the core, and waiting until the
// till has handed everything it made to the site.
import { dictionary, invokeCore } from './browser-support.mjs';

// A busy machine (browsers, cores and builds side by side) can take this long for one answer on screen.
const WAIT = { timeout: 30_000 };

/** Closes the on-screen keyboard with its "Done" key when it is open. */
export async function closeKeyboard(page, lang) {
  const keyboard = page.getByTestId('on-screen-keyboard');
  if (await keyboard.isVisible().catch(() => false)) {
    await keyboard.locator(`[data-key="${dictionary(lang)['keyboard.done']}"]`).tap();
    await keyboard.waitFor({ state: 'detached', ...WAIT });
  }
}

/**
 * Waits until the rows of a customer search (test ids starting `prefix`) are the search's own: the
 * list keeps the last answer's rows while the next one comes, and a row tapped then can move
 * away under the finger as the list shrinks.
 */
export async function searchSettled(page, prefix, term) {
  await page.waitForFunction(
    ([p, t]) => {
      const rows = [...document.querySelectorAll(`.credit-picker-row[data-testid^="${p}"]`)];
      return rows.length > 0 && rows.every((r) => r.textContent.toLowerCase().includes(t.toLowerCase()));
    },
    [prefix, term],
    WAIT,
  );
}

/** Asks `read` every half second until it gives something (at most `ms`), which it returns. */
export async function until(what, read, ms = 90_000) {
  for (const end = Date.now() + ms; ; ) {
    const got = await read();
    if (got) return got;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms / 1000} s`);
    await new Promise((ok) => setTimeout(ok, 500));
  }
}

/** Waits until the till behind `page` has nothing left to send to the site (its sync asked to run now). */
export async function allSent(page, what) {
  await until(what, async () => {
    await invokeCore(page, 'sync_now').catch(() => {});
    const hub = await invokeCore(page, 'hub_status');
    if (hub.blocked > 0) throw new Error(`${what}: ${hub.blocked} document(s) blocked: ${hub.syncError ?? ''}`);
    return hub.pending === 0;
  });
}
