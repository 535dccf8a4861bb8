#!/usr/bin/env node
// Works the till's component gallery with a finger, as a cashier would, in Debian's Chromium with
// touch input at the window's minimum (1000 x 640) and at 1366 x 820, in English and Arabic:
//   - the tap that opens the on-screen keyboard never reaches a key (no stray letter or digit,
//     and the tapped field keeps the focus);
//   - a field low on the page or in a dialog ends up wholly above the keyboard;
//   - the first tap on a dialog's field leaves it focused with the keyboard open;
//   - a manager PIN of 8 digits approves (nothing is sent at the sixth digit), and a 6-digit PIN
//     typed without a pause still approves, after the pause;
//   - every dialog of the gallery fits the window, with the approval dialog's OK key on screen;
//   - a tap acts on what the finger pressed while the screen moves under it before the browser's
//     click (as a busy page moves a dialog when the keyboard or a toast goes): a manager PIN typed
//     so approves, each key counted once, and a button and a field pressed so open and take the
//     focus;
//   - a quick two-finger roll on the PIN pad (a second finger down before the first lifts) types
//     both keys, whichever finger lifts first, and a manager PIN typed in two rolls approves.
// Fails on any console error, page error or refused request; keeps screenshots.
//
//   node scripts/browser-touch.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { Check, dictionary, frames, openGallery, runBrowserScript, runOptions, twoFingerRoll, watchedContext } from './browser-support.mjs';

const { outDir } = runOptions();
const WAIT = { timeout: 15_000 };
const SIZES = [
  { width: 1000, height: 640 },
  { width: 1366, height: 820 },
];

/** The tools one run needs on its page. */
function helpers(page) {
  const keyboard = page.getByTestId('on-screen-keyboard');
  return {
    keyboard,
    key: (name) => keyboard.locator(`[data-key="${name}"]`),
    focused: () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName ?? null),
    value: (testId) => page.getByTestId(testId).inputValue(),
    /** How far the field's bottom reaches below the keyboard's top (0 or less: wholly above it). */
    overlap: (testId) =>
      page.evaluate((id) => {
        const field = document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
        const panel = document.querySelector('[data-testid="on-screen-keyboard"]');
        return panel ? Math.round(field.bottom - panel.getBoundingClientRect().top) : null;
      }, testId),
  };
}

/** Taps a field with the keyboard closed and checks that only the keyboard opened. */
async function tapField(page, check, testId, what) {
  const h = helpers(page);
  await page.getByTestId(testId).tap();
  await h.keyboard.waitFor(WAIT);
  await frames(page);
  check.equal(await h.focused(), testId, `${what}: focus after one tap`);
  check.equal(await h.value(testId), '', `${what}: text after the tap that opened the keyboard`);
}

/** Checks that a dialog lies wholly inside the window and needs no scrolling. */
async function fits(page, check, testId, what) {
  const box = await page.getByTestId(testId).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, scroll: el.scrollHeight, client: el.clientHeight };
  });
  const win = page.viewportSize();
  check.that(box.top >= 0 && box.bottom <= win.height && box.left >= 0 && box.right <= win.width,
    `${what} lies outside the window (${Math.round(box.top)}..${Math.round(box.bottom)} in ${win.height})`);
  check.that(box.scroll <= box.client + 1, `${what} needs scrolling: content ${box.scroll} px in a ${box.client} px box`);
}

async function keyboardTaps(page, check, text, name) {
  const h = helpers(page);
  // A first tap on each kind of field, the keyboard closed before it.
  for (const [testId, what] of [
    ['gallery-note', 'note'],
    ['gallery-guests', 'guests'],
    ['gallery-amount', 'amount'],
    ['gallery-name', 'name'],
  ]) {
    await tapField(page, check, testId, what);
    if (testId === 'gallery-note') await page.screenshot({ path: join(outDir, `touch-${name}-note.png`) });
    await h.key(text['keyboard.done']).tap();
    await h.keyboard.waitFor({ state: 'detached', ...WAIT });
  }
  // From one field to another with the keyboard open.
  await page.getByTestId('gallery-name').tap();
  await h.keyboard.waitFor(WAIT);
  await page.getByTestId('gallery-amount').tap();
  await h.keyboard.locator('.osk-numbers').waitFor(WAIT);
  await frames(page);
  check.equal(await h.focused(), 'gallery-amount', 'amount after the name: focus');
  check.equal(await h.value('gallery-amount'), '', 'amount after the name: text');
  check.equal(await h.value('gallery-name'), '', 'name after a tap on the amount: text');
  await h.key(text['keyboard.done']).tap();
  await h.keyboard.waitFor({ state: 'detached', ...WAIT });
}

async function fieldsAboveKeyboard(page, check, text, name) {
  const h = helpers(page);
  await page.getByTestId('gallery-note').tap();
  await h.keyboard.waitFor(WAIT);
  await frames(page);
  const note = await h.overlap('gallery-note');
  check.that(note !== null && note <= 0, `the note field reaches ${note} px under the keyboard`);
  await h.key(text['keyboard.done']).tap();
  await h.keyboard.waitFor({ state: 'detached', ...WAIT });

  // In a dialog: its first tap keeps the field focused, and a lower field is lifted too.
  await page.getByTestId('gallery-open-dialog').tap();
  const dialog = page.getByTestId('gallery-dialog-outer');
  await dialog.waitFor(WAIT);
  await fits(page, check, 'gallery-dialog-outer', 'the dialog with fields');
  await page.getByTestId('gallery-dialog-field').tap();
  await h.keyboard.waitFor(WAIT);
  await frames(page);
  check.equal(await dialog.count(), 1, 'the dialog after the first tap on its field');
  check.equal(await h.focused(), 'gallery-dialog-field', 'focus after the first tap on the dialog field');
  check.equal(await h.keyboard.count(), 1, 'keyboard after the first tap on the dialog field');
  check.equal(await h.value('gallery-dialog-field'), '', 'dialog field text after the first tap');
  const first = await h.overlap('gallery-dialog-field');
  check.that(first !== null && first <= 0, `the dialog field reaches ${first} px under the keyboard`);
  await page.screenshot({ path: join(outDir, `touch-${name}-dialog-field.png`) });
  await h.key(text['keyboard.done']).tap();
  await h.keyboard.waitFor({ state: 'detached', ...WAIT });
  await page.getByTestId('gallery-dialog-note').tap();
  await h.keyboard.waitFor(WAIT);
  await frames(page);
  check.equal(await dialog.count(), 1, 'the dialog after a tap on its note');
  check.equal(await h.focused(), 'gallery-dialog-note', 'focus after a tap on the dialog note');
  const low = await h.overlap('gallery-dialog-note');
  check.that(low !== null && low <= 0, `the dialog note reaches ${low} px under the keyboard`);
  await page.screenshot({ path: join(outDir, `touch-${name}-dialog-note.png`) });
  await h.key(text['keyboard.done']).tap();
  await h.keyboard.waitFor({ state: 'detached', ...WAIT });
  await dialog.locator('[data-dialog-close]').tap();
  await dialog.waitFor({ state: 'detached', ...WAIT });

  // The two dialogs of the gallery fit the window too.
  await page.getByTestId('gallery-open-dialog').tap();
  await page.getByTestId('gallery-open-inner').tap();
  await page.getByTestId('gallery-dialog-inner').waitFor(WAIT);
  await fits(page, check, 'gallery-dialog-inner', 'the upper of two dialogs');
  await page.keyboard.press('Escape');
  await page.getByTestId('gallery-dialog-inner').waitFor({ state: 'detached', ...WAIT });
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', ...WAIT });
}

/** Approves the gallery's void with `pin`, every digit tapped without a pause. */
async function approveWith(page, check, lang, pin, what, name) {
  await page.getByTestId('gallery-void').tap();
  const dialog = page.getByTestId('manager-approval');
  await dialog.waitFor(WAIT);
  const pad = dialog.getByTestId('pin-pad');
  await pad.waitFor(WAIT);
  await fits(page, check, 'manager-approval', 'the approval dialog');
  const ok = await pad.getByTestId('pin-ok').evaluate((el) => el.getBoundingClientRect().bottom);
  check.that(ok <= page.viewportSize().height, `the approval dialog's OK key ends at ${Math.round(ok)} px, below the window`);
  await page.screenshot({ path: join(outDir, `touch-${name}-approval.png`) });
  for (const d of pin.slice(0, 6)) await pad.getByTestId(`pin-key-${d}`).tap();
  if (pin.length > 6) {
    // Nothing goes at the sixth digit: no wrong PIN counted, the digits stay for the next key.
    check.equal(await pad.getByTestId('pin-dots').getAttribute('data-filled'), '6', `${what}: dots after six digits`);
    for (const d of pin.slice(6)) await pad.getByTestId(`pin-key-${d}`).tap();
    check.equal(await pad.getByTestId('pin-error').textContent(), '', `${what}: error line while typing`);
  }
  const closed = await dialog.waitFor({ state: 'detached', ...WAIT }).then(() => true, () => false);
  if (!closed) {
    check.that(false, `${what}: the dialog stayed open (error "${await pad.getByTestId('pin-error').textContent()}")`);
    await dialog.locator('[data-dialog-close]').tap();
    return;
  }
  const voided = page.getByTestId('gallery-voided');
  await voided.waitFor(WAIT);
  check.that((await voided.textContent()).includes(lang === 'ar' ? 'أمل رحمن' : 'Amal Rahman'), `${what}: the void toast names the manager`);
}

/**
 * From now on each press of the finger moves the elements matching `selector` up by `px` as the
 * finger is lifted, before the browser aims the press's click, and back once that click is
 * dispatched: the screen moving under the finger of a busy page. (At the release, not at the
 * press: Playwright checks what the press hits at its first event and taps again when that moved.)
 * Set up before the page loads (`hookMoves`), so that it sees the click before the page does.
 */
async function moveUnderFinger(page, selector, px) {
  await page.evaluate(([sel, by]) => {
    window.__moveUnderFinger = { sel, by };
  }, [selector, px]);
}

/** Lets `moveUnderFinger` move the page's elements, for every page the context loads. */
async function hookMoves(context) {
  await context.addInitScript(() => {
    const moved = [];
    window.addEventListener('pointerup', () => {
      const m = window.__moveUnderFinger;
      if (!m) return;
      for (const el of document.querySelectorAll(m.sel)) {
        el.style.translate = `0 ${-m.by}px`;
        moved.push(el);
      }
    }, true);
    window.addEventListener('click', (e) => {
      if (!e.isTrusted) return;
      setTimeout(() => {
        for (const el of moved.splice(0)) el.style.translate = '';
      }, 0);
    }, true);
  });
}

/** The approval, a button and a field, each pressed while the screen moves under the finger. */
async function movingTaps(page, check, lang, what) {
  // The void's approval: the pad moves up a row at each press, so the click would land below.
  await page.getByTestId('gallery-void').tap();
  const dialog = page.getByTestId('manager-approval');
  const pad = dialog.getByTestId('pin-pad');
  await pad.waitFor(WAIT);
  const pitch = await pad.evaluate((el) => {
    const [a, b] = [el.querySelector('[data-testid="pin-key-1"]'), el.querySelector('[data-testid="pin-key-4"]')].map((k) => k.getBoundingClientRect());
    return Math.round(b.top - a.top);
  });
  await moveUnderFinger(page, '[data-testid="manager-approval"]', pitch);
  const pin = '1111';
  for (let i = 0; i < pin.length; i += 1) {
    await pad.getByTestId(`pin-key-${pin[i]}`).tap();
    // Each press is counted before the next: the pad shows the digit, or sends the PIN at the fourth.
    await page.waitForFunction(
      (n) => {
        const dots = document.querySelector('[data-testid="manager-approval"] [data-testid="pin-dots"]');
        return !dots || dots.closest('[aria-busy="true"]') !== null || Number(dots.getAttribute('data-filled')) >= n;
      },
      i + 1,
      WAIT,
    );
  }
  const closed = await dialog.waitFor({ state: 'detached', ...WAIT }).then(() => true, () => false);
  check.that(closed, `${what}: the approval stayed open (error "${closed ? '' : await pad.getByTestId('pin-error').textContent()}")`);
  if (closed) {
    const voided = page.getByTestId('gallery-voided');
    await voided.waitFor(WAIT);
    check.that((await voided.textContent()).includes(lang === 'ar' ? 'أمل رحمن' : 'Amal Rahman'), `${what}: the void toast names the manager`);
  } else {
    await moveUnderFinger(page, 'none', 0);
    await dialog.locator('[data-dialog-close]').tap();
  }
  // The page moves up under a button pressed, and under a field pressed.
  await moveUnderFinger(page, '#root', 90);
  await page.getByTestId('gallery-open-dialog').tap();
  const opened = await page.getByTestId('gallery-dialog-outer').waitFor(WAIT).then(() => true, () => false);
  check.that(opened, `${what}: the button pressed did not open its dialog`);
  if (opened) {
    await page.keyboard.press('Escape');
    await page.getByTestId('gallery-dialog-outer').waitFor({ state: 'detached', ...WAIT });
  }
  await page.getByTestId('gallery-note').tap();
  const h = helpers(page);
  const typing = await h.keyboard.waitFor(WAIT).then(() => true, () => false);
  await frames(page);
  check.equal(await h.focused(), 'gallery-note', `${what}: focus after the press on the note`);
  check.that(typing, `${what}: no keyboard after the press on the note`);
}

/** Two-finger rolls on the gallery's PIN pad and on the void's approval. */
async function rolls(page, check, lang, what) {
  const filled = (pad, n) =>
    page
      .waitForFunction(([id, want]) => document.querySelector(`[data-testid="${id}"] [data-testid="pin-dots"]`)?.getAttribute('data-filled') === String(want), [pad, n], WAIT)
      .then(() => true, () => false);
  const gallery = page.getByTestId('gallery-pin-pad');
  await gallery.scrollIntoViewIfNeeded();
  await twoFingerRoll(page, gallery.getByTestId('pin-key-1'), gallery.getByTestId('pin-key-2'));
  check.that(await filled('gallery-pin-pad', 2), `${what}: a roll of 1 and 2 left ${await gallery.getByTestId('pin-dots').getAttribute('data-filled')} digits`);
  await twoFingerRoll(page, gallery.getByTestId('pin-key-3'), gallery.getByTestId('pin-key-4'), { secondLiftsFirst: true });
  // Four digits go to the PIN's check: the cashier's PIN is another, so the pad says so.
  const refused = await page
    .waitForFunction(() => (document.querySelector('[data-testid="gallery-pin-pad"] [data-testid="pin-error"]')?.textContent ?? '') !== '', null, WAIT)
    .then(() => true, () => false);
  check.that(refused, `${what}: four digits in two rolls were not checked`);

  // The manager's PIN (four times 1) in two rolls of two fingers on the key 1.
  await page.getByTestId('gallery-void').tap();
  const dialog = page.getByTestId('manager-approval');
  const pad = dialog.getByTestId('pin-pad');
  await pad.waitFor(WAIT);
  await twoFingerRoll(page, pad.getByTestId('pin-key-1'), pad.getByTestId('pin-key-1'));
  check.that(await filled('manager-approval', 2), `${what}: the approval after one roll`);
  await twoFingerRoll(page, pad.getByTestId('pin-key-1'), pad.getByTestId('pin-key-1'), { secondLiftsFirst: true });
  const closed = await dialog.waitFor({ state: 'detached', ...WAIT }).then(() => true, () => false);
  check.that(closed, `${what}: the approval stayed open after two rolls (error "${closed ? '' : await pad.getByTestId('pin-error').textContent()}")`);
  if (closed) {
    const voided = page.getByTestId('gallery-voided');
    await voided.waitFor(WAIT);
    check.that((await voided.textContent()).includes(lang === 'ar' ? 'أمل رحمن' : 'Amal Rahman'), `${what}: the void toast names the manager`);
  }
}

async function run(browser, base, lang, size) {
  const text = dictionary(lang);
  const name = `${lang}-${size.width}x${size.height}`;
  const check = new Check(name);
  const context = await watchedContext(
    browser,
    { viewport: size, hasTouch: true, deviceScaleFactor: 1, locale: lang === 'ar' ? 'ar' : 'en-GB' },
    check.problems,
  );
  await hookMoves(context);
  const page = await context.newPage();
  const stages = [
    ['keyboard taps', 'unlocked', () => keyboardTaps(page, check, text, name)],
    ['fields above the keyboard', 'unlocked', () => fieldsAboveKeyboard(page, check, text, name)],
    ['8-digit PIN', 'unlocked,pin8', () => approveWith(page, check, lang, '11111111', '8-digit PIN', name)],
    ['6-digit PIN', 'unlocked,pin6', () => approveWith(page, check, lang, '111111', '6-digit PIN', name)],
    ['taps while the screen moves', 'unlocked', () => movingTaps(page, check, lang, 'taps while the screen moves')],
    ['two-finger rolls', 'unlocked', () => rolls(page, check, lang, 'two-finger rolls')],
  ];
  for (const [stage, words, work] of stages) {
    try {
      await openGallery(page, base, { lang, words });
      await work();
    } catch (e) {
      check.that(false, `${stage}: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`);
      await page.screenshot({ path: join(outDir, `touch-${name}-failed.png`) }).catch(() => {});
    }
  }
  await context.close();
  return check.problems;
}

runBrowserScript(
  'touch',
  runOptions(),
  async (browser, base) => {
    const problems = [];
    for (const size of SIZES) {
      for (const lang of ['en', 'ar']) problems.push(...(await run(browser, base, lang, size)));
    }
    return problems;
  },
  `keyboard, dialogs and PIN pad worked by finger at both sizes in both languages (screenshots in ${outDir})`,
);
