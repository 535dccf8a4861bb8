#!/usr/bin/env node
// The Expenses screen on the real core, by finger, in Debian's Chromium: the in-memory ERP site
// with the sample outlet (`demo_erp`: SAR, a 15 % purchase tax, expenses on) and for each
// language and size a headless core with a fresh data folder, set up and unlocked by a cashier.
// 100 with VAT (net 86.96 shown), supplier and bill number, a 4000 x 3000 JPEG picked (sent at
// most 307,200 bytes); "Paid from the drawer"; an edit with a new photo approved by the
// manager's PIN; a text file named bill.jpg refused; a delete approved. Once the core stopped,
// its database: the row cancelled with its paid-out, the submit, amend and cancel chained, the
// photo a 0600 file in a 0700 folder matching `photo_sha256`. Fails on any console or page
// error; keeps screenshots.
//
// The core keeps the till's server key in the Secret Service: run it under scripts/with-keyring.
//
//   node scripts/browser-real-expenses.mjs --core <tavelo-restaurant-core> --demo-erp <demo_erp> [--out <folder>]
import { createHash } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  bigJpeg, databaseOf, dictionary, managerApproves, phrase, queryDatabase, realCoreFlow, realCoreOptions,
  runOnSampleSite, signInOnSampleSite, typeInto,
} from './browser-support.mjs';

const options = realCoreOptions();
const WAIT = { timeout: 15_000 };
const LIMIT = 307200;

function flow(browser, demo, lang, size) {
  const text = dictionary(lang);
  const say = (key, params) => phrase(text, lang, key, params);
  const manager = demo.site.staff.find((m) => m.role === 'manager' && m.pin);
  const cashier = demo.site.staff.find((m) => m.role === 'cashier' && m.pin);
  const setup = {
    label: 'real expenses',
    shotPrefix: 'real-expenses',
    outDir: options.outDir,
    corePath: options.corePath,
    afterStop: ({ home, check }) => {
      const db = databaseOf(home);
      const rows = queryDatabase(db, 'SELECT local_id, status, total_minor, photo_sha256 FROM rest_expense');
      check.equal(rows.length, 1, 'expenses stored');
      const row = rows[0] ?? {};
      check.equal(row.status, 'cancelled', 'the stored expense');
      const paidOut = queryDatabase(db, `SELECT amount_minor, cancelled FROM shift_paid_out`);
      check.equal(JSON.stringify(paidOut), JSON.stringify([{ amount_minor: 5000, cancelled: 1 }]), 'its paid-out');
      const events = queryDatabase(db, `SELECT operation FROM sync_outbox WHERE aggregate_type = 'POS Expense' ORDER BY sequence_no`);
      check.equal(events.map((e) => e.operation).join(','), 'submit,amend,cancel', 'its documents');
      const folder = join(dirname(db), 'expense-photos');
      const file = join(folder, `${String(row.local_id).replace(/[^A-Za-z0-9-]/g, '_')}.jpg`);
      try {
        check.equal(statSync(folder).mode & 0o777, 0o700, 'the photo folder mode');
        check.equal(statSync(file).mode & 0o777, 0o600, 'the photo file mode');
        check.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), row.photo_sha256, 'the photo file digest');
      } catch (e) {
        check.that(false, `the photo file: ${e.message}`);
      }
    },
  };
  return realCoreFlow(browser, demo, lang, size, setup, async ({ page, core, check, shot }) => {
    await signInOnSampleSite(page, core, demo, lang, cashier);
    await page.evaluate(() => {
      window.location.hash = '#/expenses';
    });
    await page.getByTestId('screen-expenses').waitFor(WAIT);
    const add = page.getByTestId('expense-add');
    await page.waitForFunction(() => !document.querySelector('[data-testid="expense-add"]')?.disabled, null, WAIT);
    await add.tap();
    await page.getByTestId('expense-dialog').waitFor(WAIT);
    await page.getByTestId('expense-category').selectOption('FOOD');
    await typeInto(page, 'expense-amount', '100');
    await page.getByTestId('expense-net').filter({ hasText: '86.96' }).waitFor(WAIT);
    await page.getByTestId('expense-more').tap();
    await page.getByTestId('expense-supplier').selectOption('SUP-FRESH');
    await typeInto(page, 'expense-bill-no', 'B-7');
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
    await page.getByTestId('expense-photo-preview').waitFor(WAIT);
    const bytes = await page.getByTestId('expense-photo-preview').evaluate((img) => {
      const b64 = img.src.split(',')[1] ?? '';
      return Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
    });
    check.that(bytes <= LIMIT, `the picked photo is ${bytes} bytes`);
    await page.screenshot({ path: shot('form') });
    await page.getByTestId('expense-save').tap();
    await page.getByTestId('expense-dialog').waitFor({ state: 'detached', ...WAIT });
    await page.getByTestId('expense-drawer').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-drawer').textContent(), say('exp.cashOut', { amount: '100.00' }), 'drawer after the add');
    const [listed] = await page.evaluate(() => window.__TAVELO_SHELL__.invoke('expense_list', {}));
    const id = listed?.localId;
    check.that((await page.getByTestId(`expense-row-${id}`).textContent()).includes('Fresh Foods · B-7'), 'the row names the supplier and bill');
    await page.screenshot({ path: shot('list') });

    // An edit with a new photo, approved by the manager; a text file named bill.jpg is refused.
    await page.getByTestId(`expense-edit-${id}`).tap();
    await page.getByTestId('expense-dialog').waitFor(WAIT);
    await page.getByTestId('expense-amount').fill('');
    await typeInto(page, 'expense-amount', '50');
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'bill.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('not a picture at all') });
    await page.getByTestId('expense-photo-problem').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-photo-problem').textContent(), say('exp.photo.failed'), 'the unreadable photo');
    await page.getByTestId('expense-photo-file').setInputFiles({ name: 'other.jpg', mimeType: 'image/jpeg', buffer: await bigJpeg(page) });
    await page.getByTestId('expense-photo-preview').waitFor(WAIT);
    await page.getByTestId('expense-save').tap();
    await managerApproves(page, 'expense-approval', manager, { closes: 'expense-dialog' });
    await page.getByTestId('expense-drawer').filter({ hasText: '50.00' }).waitFor(WAIT);

    // A delete, approved.
    await page.getByTestId(`expense-delete-${id}`).tap();
    await page.getByTestId('expense-delete-dialog').waitFor(WAIT);
    await typeInto(page, 'expense-delete-reason', 'typed twice');
    await page.getByTestId('expense-delete-ok').tap();
    await managerApproves(page, 'expense-delete-approval', manager, { closes: 'expense-delete-dialog' });
    await page.getByTestId('expense-chip-exp.deleted').waitFor(WAIT);
    check.equal(await page.getByTestId('expense-drawer').textContent(), say('exp.cashOut', { amount: '0.00' }), 'drawer after the delete');
    await page.screenshot({ path: shot('deleted') });
  });
}

await runOnSampleSite('expenses on the real core', options, flow, 'an expense added with its photo, edited and deleted in English and Arabic at both sizes');
