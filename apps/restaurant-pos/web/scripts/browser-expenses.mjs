#!/usr/bin/env node
// The Expenses screen on the demo backend in Debian's Chromium with a fake camera, by finger, in
// English and Arabic at 1366 x 820 and 1000 x 640, on a two-decimal outlet with a 15 % purchase
// tax where adding needs a manager's PIN ("expense-pin"): the form's problems, 100 with VAT
// (net 86.96 shown), supplier and bill details, a 4000 x 3000 JPEG picked (sent at most 307,200
// bytes, 1600 pixels wide), a text file named bill.jpg refused ("The photo could not be read"),
// a camera frame taken, the manager's PIN; "Paid from the drawer"; an edit with a new photo and a
// delete, each approved; the drawer total after each. Fails on any console or page error; keeps
// screenshots.
//
//   node scripts/browser-expenses.mjs [--dist <folder with till/ and kds/>] [--out <folder>]
import { join } from 'node:path';
import { bigJpeg, Check, dictionary, FINGER_SIZES, phrase, runBrowserScript, runOptions, tapPin, touchContext, typeInto, stoppedBecause } from './browser-support.mjs';

const options = runOptions();
const WAIT = { timeout: 10_000 };
const MANAGER = 'amal@demo.tavelo';
const LIMIT = 307200;

async function approveAsManager(page) {
  await page.getByTestId(`picker-chip-${MANAGER}`).tap();
  await tapPin(page, '1111');
}

async function fill(page, testId, value) {
  await page.getByTestId(testId).fill('');
  await typeInto(page, testId, value);
}

/** The preview's picture: its bytes (from the Base64 of its address) and natural width. */
async function preview(page) {
  return page.getByTestId('expense-photo-preview').evaluate(async (img) => {
    await img.decode();
    const b64 = img.src.split(',')[1] ?? '';
    const pad = b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0;
    return { bytes: Math.floor((b64.length * 3) / 4) - pad, width: img.naturalWidth, src: img.src.slice(0, 64) + img.src.length };
  });
}

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
}

async function expenseFlow(browser, base, lang, size) {
  const name = `expenses ${lang} ${size.width}x${size.height}`;
  const shot = (what) => join(options.outDir, `expenses-${what}-${lang}-${size.width}x${size.height}.png`);
  const check = new Check(name);
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const context = await touchContext(browser, lang, size, check.problems);
  await context.grantPermissions(['camera']);
  const page = await context.newPage();
  try {
    await page.goto(`${base}/index.html?${new URLSearchParams({ mock: 'unlocked,ksa,expense-pin', lang })}#/expenses`, { waitUntil: 'load', timeout: 20_000 });
    await page.getByTestId('screen-expenses').waitFor(WAIT);
    await page.getByTestId('expenses-empty').waitFor(WAIT);
    check.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr', 'page direction');

    // A new expense: the problems after the first save, then 100 with VAT.
    await page.getByTestId('expense-add').tap();
    await page.getByTestId('expense-dialog').waitFor(WAIT);
    await page.getByTestId('expense-save').tap();
    check.that((await page.getByTestId('expense-dialog').textContent()).includes(say('exp.problem.category')), 'no category problem');
    check.that((await page.getByTestId('expense-dialog').textContent()).includes(say('exp.problem.amount')), 'no amount problem');
    await page.getByTestId('expense-category').selectOption('FOOD');
    await typeInto(page, 'expense-amount', '100');
    await page.getByTestId('expense-net').filter({ hasText: '86.96' }).waitFor(WAIT);
    check.that(await page.getByTestId('expense-vat').isChecked(), 'the VAT switch is not on');

    await page.getByTestId('expense-more').tap();
    await page.getByTestId('expense-supplier').selectOption('SUP-FRESH');
    await typeInto(page, 'expense-bill-no', 'B-7');

    // A big picture is made small; a text file named bill.jpg is refused and keeps the picture.
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
    await page.getByTestId('expense-photo-preview').waitFor(WAIT);
    const picked = await preview(page);
    check.that(picked.bytes <= LIMIT, `the picked photo is ${picked.bytes} bytes`);
    check.equal(picked.width, 1600, 'the picked photo is not 1600 pixels wide');
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('not a picture at all') });
    await page.getByTestId('expense-photo-problem').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-photo-problem').textContent(), say('exp.photo.failed'), 'the unreadable photo');
    check.equal((await preview(page)).src, picked.src, 'the refused file replaced the picture');

    // A camera frame replaces it.
    await page.getByTestId('expense-camera').tap();
    await page.getByTestId('expense-camera-dialog').waitFor(WAIT);
    const shoot = page.getByTestId('expense-camera-dialog-shoot');
    await page.waitForFunction(() => !document.querySelector('[data-testid="expense-camera-dialog-shoot"]')?.disabled, null, WAIT);
    await shoot.tap();
    await page.getByTestId('expense-camera-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.waitForFunction((before) => {
      const img = document.querySelector('[data-testid="expense-photo-preview"]');
      return img && img.src.slice(0, 64) + img.src.length !== before;
    }, picked.src, WAIT);
    check.that((await preview(page)).bytes <= LIMIT, 'the camera frame is over the limit');
    await page.screenshot({ path: shot('form') });

    await page.getByTestId('expense-save').tap();
    await page.getByTestId('expense-approval').waitFor(WAIT);
    await approveAsManager(page);
    await page.getByTestId('expense-dialog').waitFor({ state: 'detached', ...WAIT });
    const row = page.getByTestId('expense-row-EXP-DEMO-0001');
    await row.waitFor(WAIT);
    check.that((await row.textContent()).includes('Fresh Foods · B-7'), 'the row does not name the supplier and bill');
    check.that((await row.textContent()).includes(say('exp.photoPending')), 'the photo is not waiting to be sent');
    check.equal(await page.getByTestId('expense-drawer').textContent(), say('exp.cashOut', { amount: '100.00' }), 'drawer after the add');
    check.that(!(await sideways(page)), 'the list scrolls sideways');
    await page.screenshot({ path: shot('list') });

    // An edit with a new photo, approved.
    await page.getByTestId('expense-edit-EXP-DEMO-0001').tap();
    await page.getByTestId('expense-dialog').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-amount').inputValue(), '100.00', 'the edit starts from the amount paid');
    await fill(page, 'expense-amount', '50');
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
    await page.getByTestId('expense-photo-preview').waitFor(WAIT);
    await page.getByTestId('expense-save').tap();
    await page.getByTestId('expense-approval').waitFor(WAIT);
    await approveAsManager(page);
    await page.getByTestId('expense-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('expense-drawer').filter({ hasText: '50.00' }).waitFor(WAIT);

    // A delete: a two-character reason cannot be sent.
    await page.getByTestId('expense-delete-EXP-DEMO-0001').tap();
    await page.getByTestId('expense-delete-dialog').waitFor(WAIT);
    await typeInto(page, 'expense-delete-reason', 'ab');
    check.that(await page.getByTestId('expense-delete-ok').isDisabled(), 'Delete enabled with two characters');
    await fill(page, 'expense-delete-reason', 'typed twice');
    await page.getByTestId('expense-delete-ok').tap();
    await page.getByTestId('expense-delete-approval').waitFor(WAIT);
    await approveAsManager(page);
    await page.getByTestId('expense-delete-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('expense-chip-exp.deleted').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-drawer').textContent(), say('exp.cashOut', { amount: '0.00' }), 'drawer after the delete');
    check.equal(await page.getByTestId('expense-edit-EXP-DEMO-0001').count(), 0, 'a deleted expense can be edited');
    await page.screenshot({ path: shot('deleted') });
  } catch (e) {
    check.that(false, `flow stopped: ${stoppedBecause(e)}`);
    await page.screenshot({ path: shot('stopped') }).catch(() => {});
  } finally {
    await context.close();
  }
  return check.problems;
}

await runBrowserScript(
  'expenses on the demo backend',
  options,
  async (browser, base) => {
    const problems = [];
    for (const lang of ['en', 'ar']) for (const size of FINGER_SIZES) problems.push(...(await expenseFlow(browser, base, lang, size)));
    return problems;
  },
  `added, edited and deleted with photos in English and Arabic at both sizes (screenshots in ${options.outDir})`,
  { args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] },
);
