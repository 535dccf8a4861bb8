import { describe, expect, it } from 'vitest';
import { acceptedText, actions, chargeText, dialogLabel, dialogText, givesBack, headNames, heldText, kindKey, namesItsOrder, readsItsOrder, notes, partName, progressPercent, quiet, refusalInDialog, refusalShown, retryAllCount, showRetryAll, type SyncProblem, type Text } from './syncProblems';
import { translateIn } from '../../shared/i18n';

function problem(over: Partial<SyncProblem> = {}): SyncProblem {
  return {
    eventId: 'E-1',
    kind: 'sale',
    localId: 'S-1',
    label: 'Sale 12',
    error: 'Customer not found',
    heldBack: false,
    dismissible: false,
    putOff: false,
    waitsForOrder: false,
    createdAt: '2026-12-27T10:00:00.000Z',
    retryable: true,
    refusedByHub: false,
    cancelRefused: false,
    facilityRefused: false,
    ...over,
  };
}

const keys = (p: SyncProblem) => notes(p).map((n) => n.key);

describe('each problem', () => {
  it.each([
    ['refused sale', problem(), 'sync.kind.sale', false, true, ['sync.fixInErp'], { retry: true, dismiss: false }],
    ['refused order', problem({ kind: 'order', dismissible: true }), 'sync.kind.order', false, true, [], { retry: true, dismiss: true }],
    ['held order change', problem({ kind: 'order', dismissible: true, heldBack: true, retryable: false }), 'sync.kind.order', true, false, ['sync.heldBack'], { retry: false, dismiss: false }],
    ['put off', problem({ putOff: true, retryable: false }), 'sync.kind.sale', false, true, ['sync.putOff'], { retry: false, dismiss: false }],
    ['refused by the hub', problem({ retryable: false, refusedByHub: true }), 'sync.kind.sale', false, true, ['sync.retry.onHub', 'sync.fixInErp'], { retry: false, dismiss: false }],
    ['waits for its order', problem({ waitsForOrder: true, retryable: false, error: null }), 'sync.kind.sale', true, false, ['sync.waitsForOrder'], { retry: false, dismiss: false }],
    ['refused cancel', problem({ cancelRefused: true, retryable: false }), 'sync.kind.cancel', true, false, ['sync.cancelRefused'], { retry: false, dismiss: false }],
    ['refused House Account', problem({ kind: 'customer', facilityRefused: true, retryable: false }), 'sync.kind.customer', true, true, ['sync.enableRefused'], { retry: false, dismiss: false }],
    ['another document type', problem({ kind: 'Tavelo Table', dismissible: true }), 'sync.kind.other', false, true, [], { retry: true, dismiss: true }],
    // Money of shares on a void order's bill: given back on the till that holds it, never in ERPNext.
    ['money held here', problem({ kind: 'held', localId: 'ORD-G4', retryable: false, held: { deviceName: 'Counter 1', amount: '64.40', modes: ['Card'], here: true } }), 'sync.kind.held', false, true, [], { retry: false, dismiss: false }, true],
    ['money held on another till', problem({ kind: 'held', localId: 'ORD-G4', retryable: false, held: { deviceName: 'Terrace till', amount: '64.40', modes: ['Card'], here: false } }), 'sync.kind.held', false, true, [], { retry: false, dismiss: false }, false],
    // A sale the hub accepted from a till gone before it arrived: a manager ends it on the hub, never in ERPNext.
    ['a sale accepted and never received', problem({ kind: 'accepted', localId: 'O-1', retryable: false, dismissible: true, accepted: { deviceName: 'Till A', partId: 'bill-2', amount: '125.35', modes: ['Card'], saleId: 's-1' } }), 'sync.kind.accepted', false, true, [], { retry: false, dismiss: true }, false],
  ])('%s', (_name, p, kind, isQuiet, red, noteKeys, acts, back = false) => {
    expect(kindKey(p)).toBe(kind);
    expect(quiet(p)).toBe(isQuiet);
    expect(refusalShown(p)).toBe(red);
    expect(keys(p)).toEqual(noteKeys);
    expect(actions(p)).toEqual(acts);
    expect(givesBack(p)).toBe(back);
  });
  it.each([
    ['a refusal of the server', problem({ kind: 'sale', error: 'Insufficient stock' }), true],
    ['money held on another till', problem({ kind: 'held', error: 'Terrace till took 64.40 by Card', retryable: false, held: { deviceName: 'Terrace till', amount: '64.40', modes: ['Card'], here: false } }), false],
    ['a sale accepted and never received', problem({ kind: 'accepted', error: 'Till A may have taken 125.35 by Card', retryable: false, accepted: { deviceName: 'Till A', partId: 'bill-2', amount: '125.35', modes: ['Card'], saleId: 's-1' } }), false],
  ])("the manager's dialog repeats the core's words for %s: %s", (_name, p, shown) => {
    expect(refusalInDialog(p)).toBe(shown);
  });
  // The entries about money on an order's bill name the order as the order screens do, never by
  // the core's label (which may carry the order's local id).
  it.each([
    ['money held on another till', problem({ kind: 'held', localId: 'ORD-G4', held: { deviceName: 'Terrace till', amount: '64.40', modes: ['Card'], here: false } }), true],
    ['a sale accepted and never received', problem({ kind: 'accepted', localId: 'O-1', accepted: { deviceName: 'Till A', partId: 'bill-2', amount: '125.35', modes: ['Card'], saleId: 's-1' } }), true],
    ['an accepted entry without its record', problem({ kind: 'accepted', localId: 'O-1' }), false],
    ['a refused order change', problem({ kind: 'order', dismissible: true }), false],
    ['a refused sale', problem(), false],
  ])('%s names its order from the order read: %s', (_name, p, named) => {
    expect(namesItsOrder(p)).toBe(named);
  });
});

describe('money of shares held on a void order', () => {
  const amount = (a: string) => `SAR ${a}`;
  const modes = (m: readonly string[]) => m.join(' and ');
  it.each([
    [{ deviceName: 'Counter 1', amount: '64.40', modes: ['Card'], here: true }, { key: 'sync.held.here', params: { amount: 'SAR 64.40', modes: 'Card' } }],
    [{ deviceName: 'Terrace till', amount: '31.05', modes: ['Card', 'Cash'], here: false }, { key: 'sync.held.there', params: { amount: 'SAR 31.05', modes: 'Card and Cash', device: 'Terrace till' } }],
    [{ deviceName: 'كاشير الشرفة', amount: '12.500', modes: ['House Account'], here: false }, { key: 'sync.held.there', params: { amount: 'SAR 12.500', modes: 'House Account', device: 'كاشير الشرفة' } }],
    // A share the bill was paid without (on the hub or another till): no void to repeat, one to make.
    [{ deviceName: 'Counter 1', amount: '64.40', modes: ['Card'], here: true, paidElsewhere: true }, { key: 'sync.held.paid.here', params: { amount: 'SAR 64.40', modes: 'Card' } }],
    [{ deviceName: 'Till A', amount: '64.40', modes: ['Card'], here: false, paidElsewhere: true }, { key: 'sync.held.paid.there', params: { amount: 'SAR 64.40', modes: 'Card', device: 'Till A' } }],
    [{ deviceName: 'Till A', amount: '64.40', modes: ['Cash'], here: false, paidElsewhere: false }, { key: 'sync.held.there', params: { amount: 'SAR 64.40', modes: 'Cash', device: 'Till A' } }],
    [{ deviceName: 'Counter 2', amount: '64.40', modes: ['Cash'], here: false, removed: true }, { key: 'sync.held.removed.there', params: { amount: 'SAR 64.40', modes: 'Cash', device: 'Counter 2' } }],
    // A sale the hub refused as its part was paid there: both sales, on the till that gives it back and elsewhere.
    [
      { deviceName: 'Till A', amount: '125.35', modes: ['Card'], here: true, paidElsewhere: true, refused: { invoice: 'SI-A1', receiptNo: 'TA-0001', deviceName: 'Hub', amount: '125.35', modes: ['Card'] } },
      { key: 'sync.held.refused.here', params: { amount: 'SAR 125.35', modes: 'Card', bill: 'TA-0001', paidBy: 'Hub', paidAmount: 'SAR 125.35', paidModes: 'Card' } },
    ],
    [
      { deviceName: 'كاشير الشرفة', amount: '128.80', modes: ['Card', 'Cash'], here: false, paidElsewhere: true, refused: { invoice: 'SI-B7', receiptNo: 'TB-0007', deviceName: 'Counter 1', amount: '128.80', modes: ['House Account'] } },
      { key: 'sync.held.refused.there', params: { amount: 'SAR 128.80', modes: 'Card and Cash', bill: 'TB-0007', paidBy: 'Counter 1', paidAmount: 'SAR 128.80', paidModes: 'House Account', device: 'كاشير الشرفة' } },
    ],
    // A sale of a till the hub removed before it received it: given back on that till.
    [
      { deviceName: 'Till A', amount: '125.35', modes: ['Card'], here: true, unsent: { receiptNo: 'TA-0002' } },
      { key: 'sync.held.unsent.here', params: { amount: 'SAR 125.35', modes: 'Card', bill: 'TA-0002' } },
    ],
    [
      { deviceName: 'كاشير الشرفة', amount: '64.400', modes: ['Card', 'Cash'], here: true, unsent: { receiptNo: 'TB-0011' } },
      { key: 'sync.held.unsent.here', params: { amount: 'SAR 64.400', modes: 'Card and Cash', bill: 'TB-0011' } },
    ],
  ])('%j', (held, text) => {
    expect(heldText(held, amount, modes)).toEqual(text);
  });
});

describe('retry all', () => {
  const charge = { receiptNo: '7', mergedInto: null, lines: [], amount: '2.000' };
  it.each([
    [[problem()], 1, false],
    [[problem(), problem({ eventId: 'E-2' })], 2, true],
    [[problem(), problem({ eventId: 'charge:I', kind: 'charge', charge })], 1, false],
    [[problem({ retryable: false }), problem({ retryable: false })], 0, false],
  ])('%#', (list, n, shown) => {
    expect(retryAllCount(list)).toBe(n);
    expect(showRetryAll(list)).toBe(shown);
  });
});

describe('texts', () => {
  it('a bill check merged or short', () => {
    expect(chargeText({ receiptNo: '7', mergedInto: '12', lines: [], amount: '1' }, '', '')).toEqual({ key: 'sync.charge.merged', params: { order: '12', bill: '7' } });
    expect(chargeText({ receiptNo: null, mergedInto: null, lines: [], amount: '1' }, 'Tea × 2', '1.000 OMR')).toEqual({ key: 'sync.charge.short', params: { bill: '', items: 'Tea × 2', amount: '1.000 OMR' } });
    // A sale that reached the hub after its order was voided, paid or closed there.
    for (const status of ['void', 'paid', 'closed']) {
      expect(chargeText({ receiptNo: '7', mergedInto: null, lines: [], amount: '3.45', orderStatus: status }, '', '3.450 OMR')).toEqual({ key: `sync.charge.after.${status}`, params: { bill: '7', amount: '3.450 OMR' } });
    }
  });
  it('the dialog by what it does', () => {
    expect(dialogText({ kind: 'retryAll' }).title.key).toBe('sync.retryAll.title');
    expect(dialogText({ kind: 'retry', problem: problem() }).subtitle).toEqual({ key: 'sync.retry.subtitle', params: { label: 'Sale 12' } });
    const order = dialogText({ kind: 'dismiss', problem: problem({ kind: 'order' }) });
    expect([order.subtitle.key, order.cascade, order.reasonPlaceholder?.key]).toEqual(['sync.dismiss.subtitle', true, 'sync.dismiss.reasonPh']);
    const table = dialogText({ kind: 'dismiss', problem: problem({ kind: 'Tavelo Table' }) });
    expect([table.subtitle.key, table.cascade]).toEqual(['sync.dismiss.docSubtitle', false]);
    const check = dialogText({ kind: 'dismiss', problem: problem({ kind: 'charge' }) });
    expect([check.title.key, check.reasonPlaceholder?.key]).toEqual(['sync.charge.dismissTitle', 'sync.charge.reasonPh']);
  });
  it("another till's held money ends in words of what it may still hold; this till's own is not ended", () => {
    const there = problem({ kind: 'held', dismissible: true, retryable: false, held: { deviceName: 'Till A', amount: '64.40', modes: ['Card'], here: false } });
    const words = { amount: (a: string) => `SAR ${a}`, modes: (m: readonly string[]) => m.join(' and ') };
    const text = dialogText({ kind: 'dismiss', problem: there }, words);
    const params = { device: 'Till A', amount: 'SAR 64.40', modes: 'Card' };
    expect(text).toEqual({
      title: { key: 'sync.held.endTitle', params }, subtitle: { key: 'sync.held.endSubtitle', params }, managerHint: { key: 'sync.held.endHint', params },
      reasonPlaceholder: { key: 'sync.held.reasonPh' }, cascade: false, okKey: 'sync.held.end',
    });
    expect(translateIn('en', text.subtitle.key, text.subtitle.params)).toBe(
      "Till A may still hold SAR 64.40 by Card of this order's bill. Ending it here only clears this hub's record: the money stays with Till A, which gives it back when a manager voids the order there.",
    );
    expect(translateIn('ar', text.subtitle.key, text.subtitle.params)).toBe(
      'قد يكون لدى \u2068Till A\u2069 ما زال \u2068SAR 64.40\u2069 عبر \u2068Card\u2069 من فاتورة هذا الطلب. إنهاؤه هنا يمحو سجل هذا الجهاز الرئيسي فقط: يبقى المبلغ لدى \u2068Till A\u2069، ويعيده حين يلغي المدير الطلب هناك.',
    );
    expect(actions(there)).toEqual({ retry: false, dismiss: true });
    const here = problem({ kind: 'held', dismissible: false, retryable: false, held: { deviceName: 'Till A', amount: '64.40', modes: ['Card'], here: true } });
    expect(actions(here).dismiss).toBe(false);
  });
  it.each([
    ['en', "Counter 2 may still hold SAR 64.40 by Cash of this order's bill. Ending it here clears this hub's record and Counter 2's hold of the bill: that part is due again on this hub. The money stays with Counter 2, which gives it back when a manager voids the order there."],
    ['ar', 'قد يكون لدى \u2068Counter 2\u2069 ما زال \u2068SAR 64.40\u2069 عبر \u2068Cash\u2069 من فاتورة هذا الطلب. إنهاؤه هنا يمحو سجل هذا الجهاز الرئيسي ويرفع تعليق \u2068Counter 2\u2069 للفاتورة: يصبح ذلك الجزء مستحقًا من جديد على هذا الجهاز الرئيسي. يبقى المبلغ لدى \u2068Counter 2\u2069، ويعيده حين يلغي المدير الطلب هناك.'],
  ] as const)("ending a removed till's share of a bill still open says its hold ends and the part is due again (%s)", (lang, subtitle) => {
    const removed = problem({ kind: 'held', dismissible: true, retryable: false, held: { deviceName: 'Counter 2', amount: '64.40', modes: ['Cash'], here: false, removed: true } });
    const text = dialogText({ kind: 'dismiss', problem: removed }, { amount: (a: string) => `SAR ${a}`, modes: (m: readonly string[]) => m.join(' and ') });
    const params = { device: 'Counter 2', amount: 'SAR 64.40', modes: 'Cash' };
    expect(text).toEqual({
      title: { key: 'sync.held.endTitle', params }, subtitle: { key: 'sync.held.removed.endSubtitle', params }, managerHint: { key: 'sync.held.endHint', params },
      reasonPlaceholder: { key: 'sync.held.reasonPh' }, cascade: false, okKey: 'sync.held.end',
    });
    expect(translateIn(lang, text.subtitle.key, text.subtitle.params)).toBe(subtitle);
    expect(actions(removed)).toEqual({ retry: false, dismiss: true });
  });
  it.each([
    ['en', true, "The outlet hub refused this till's sale TA-0001 (SAR 125.35 by Card): Hub had already paid that part of the bill (SAR 125.35 by Card). The guest paid twice: void the order on this till to give SAR 125.35 back."],
    ['en', false, "Till A's sale TA-0001 (SAR 125.35 by Card) was refused: Hub had already paid that part of the bill (SAR 125.35 by Card). The guest paid twice: it is given back on Till A, where a manager voids the order."],
    ['ar', true, 'رفض الجهاز الرئيسي للفرع بيع هذا الجهاز \u2068TA-0001\u2069 (\u2068SAR 125.35\u2069 عبر \u2068Card\u2069): كان \u2068Hub\u2069 قد دفع هذا الجزء من الفاتورة (\u2068SAR 125.35\u2069 عبر \u2068Card\u2069). دفع الضيف مرتين: ألغِ الطلب على هذا الجهاز لردّ \u2068SAR 125.35\u2069.'],
    ['ar', false, 'رُفض بيع \u2068Till A\u2069 \u2068TA-0001\u2069 (\u2068SAR 125.35\u2069 عبر \u2068Card\u2069): كان \u2068Hub\u2069 قد دفع هذا الجزء من الفاتورة (\u2068SAR 125.35\u2069 عبر \u2068Card\u2069). دفع الضيف مرتين: يُردّ على \u2068Till A\u2069، حيث يلغي المدير الطلب.'],
  ] as const)("a refused sale's words in %s (here: %s)", (lang, here, words) => {
    const held = { deviceName: 'Till A', amount: '125.35', modes: ['Card'], here, paidElsewhere: true, refused: { invoice: 'SI-A1', receiptNo: 'TA-0001', deviceName: 'Hub', amount: '125.35', modes: ['Card'] } };
    const text = heldText(held, (a) => `SAR ${a}`, (m) => m.join(' and '));
    expect(translateIn(lang, text.key, text.params)).toBe(words);
  });
  it("ending another till's refused sale says that till still holds the money", () => {
    const there = problem({ kind: 'held', dismissible: true, retryable: false, held: { deviceName: 'Till A', amount: '125.35', modes: ['Card'], here: false, paidElsewhere: true, refused: { invoice: 'SI-A1', receiptNo: 'TA-0001', deviceName: 'Hub', amount: '125.35', modes: ['Card'] } } });
    const text = dialogText({ kind: 'dismiss', problem: there }, { amount: (a: string) => `SAR ${a}`, modes: (m: readonly string[]) => m.join(' and ') });
    expect([text.title.key, text.subtitle.key, text.okKey]).toEqual(['sync.held.endTitle', 'sync.held.refused.endSubtitle', 'sync.held.end']);
    expect(translateIn('en', text.subtitle.key, text.subtitle.params)).toBe(
      "Till A took SAR 125.35 by Card for a part of this order's bill that was already paid. Ending it here only clears this hub's record: the money stays with Till A, which gives it back when a manager voids the order there.",
    );
    expect(actions(there)).toEqual({ retry: false, dismiss: true });
    const here = problem({ kind: 'held', retryable: false, held: { ...there.held!, here: true } });
    expect(givesBack(here)).toBe(true);
    expect(actions(here).dismiss).toBe(false);
  });
  it.each([
    ['bill-2', { key: 'bill.part', params: { n: 2 } }, 'Bill 2', 'الفاتورة 2'],
    ['part-1', { key: 'sync.accepted.share', params: { n: 1 } }, 'share 1', 'الحصة 1'],
    ['seat-3', { key: 'common.seat', params: { n: 3 } }, 'Seat 3', null],
    ['all', { key: 'bill.splitNone' }, 'One bill', null],
    ['x-9', { key: 'sync.accepted.partId', params: { id: 'x-9' } }, 'part x-9', null],
  ] as [string, Text, string, string | null][])('the part %s is named as the bill names it', (id, text, en, ar) => {
    expect(partName(id)).toEqual(text);
    expect(translateIn('en', text.key, text.params)).toBe(en);
    if (ar !== null) expect(translateIn('ar', text.key, text.params)).toBe(ar);
  });
  // What the till that went away may have taken, in the list and in the end's dialog, in both languages.
  const accepted = (over = {}) => ({ deviceName: 'Till A', partId: 'bill-2', amount: '125.35', modes: ['Card'], saleId: 's-1', ...over });
  const words = (lang: 'en' | 'ar') => ({
    amount: (a: string) => `SAR ${a}`,
    modes: (m: readonly string[]) => m.join(lang === 'ar' ? ' و' : ' and '),
    part: (id: string) => { const t = partName(id); return translateIn(lang, t.key, t.params); },
  });
  it.each([
    ['en', accepted(), "Till A may have taken SAR 125.35 by Card for Bill 2 of this order: this hub accepted that sale and it has not arrived. Ask at Till A; ending it here frees Bill 2."],
    ['en', accepted({ partId: 'part-1', amount: '64.40', modes: ['Card', 'Cash'] }), "Till A may have taken SAR 64.40 by Card and Cash for share 1 of this order: this hub accepted that sale and it has not arrived. Ask at Till A; ending it here frees share 1."],
    ['ar', accepted({ deviceName: 'كاشير الشرفة' }), 'قد يكون \u2068كاشير الشرفة\u2069 أخذ \u2068SAR 125.35\u2069 عبر \u2068Card\u2069 مقابل \u2068الفاتورة 2\u2069 من هذا الطلب: قبِل هذا الجهاز الرئيسي ذلك البيع ولم يصل بعد. اسأل على \u2068كاشير الشرفة\u2069؛ إنهاؤه هنا يحرّر \u2068الفاتورة 2\u2069.'],
  ] as const)('a sale accepted and never received, in %s: %j', (lang, a, shown) => {
    const text = acceptedText(a, words(lang));
    expect(text.key).toBe('sync.accepted');
    expect(translateIn(lang, text.key, text.params)).toBe(shown);
  });
  it('the end of a sale accepted and never received says what that till may have taken', () => {
    const p = problem({ kind: 'accepted', dismissible: true, retryable: false, accepted: accepted() });
    const text = dialogText({ kind: 'dismiss', problem: p }, words('en'));
    const params = { device: 'Till A', amount: 'SAR 125.35', modes: 'Card', part: 'Bill 2' };
    expect(text).toEqual({
      title: { key: 'sync.accepted.endTitle', params }, subtitle: { key: 'sync.accepted.endSubtitle', params }, managerHint: { key: 'sync.accepted.endHint', params },
      reasonPlaceholder: { key: 'sync.accepted.reasonPh' }, cascade: false, okKey: 'sync.accepted.end',
    });
    expect(translateIn('en', text.title.key, text.title.params)).toBe("End Till A's sale of Bill 2");
    expect(translateIn('en', text.subtitle.key, text.subtitle.params)).toBe(
      'Till A may have taken SAR 125.35 by Card for Bill 2 of this order. Ending it frees Bill 2 on this hub to be paid here: take it again only once you know Till A did not take the money.',
    );
    const ar = dialogText({ kind: 'dismiss', problem: p }, words('ar'));
    expect(translateIn('ar', ar.subtitle.key, ar.subtitle.params)).toBe(
      'قد يكون \u2068Till A\u2069 أخذ \u2068SAR 125.35\u2069 عبر \u2068Card\u2069 مقابل \u2068الفاتورة 2\u2069 من هذا الطلب. إنهاؤه يحرّر \u2068الفاتورة 2\u2069 على هذا الجهاز الرئيسي ليُدفع هنا: لا تأخذه مرة أخرى إلا بعد أن تتأكد أن \u2068Till A\u2069 لم يأخذ المبلغ.',
    );
  });
  it.each([[104.6, 100], [33.5, 34], [-3, 0], ['x', 0]])('progress %s shows %s %%', (p, shown) => {
    expect(progressPercent(p)).toBe(shown);
  });
});

describe('an entry named by its order as the floor names it', () => {
  // A refused void of a paired till: the core's label carries the order's local id.
  const refusedVoid = problem({ kind: 'order', localId: 'ORD-myf2s64z-404e439f3ab2', label: 'Order ORD-myf2s64z-404e439f3ab2 · void', dismissible: true, retryable: false, refusedByHub: true });
  const held = problem({ kind: 'held', localId: 'ORD-G4', label: 'Order ORD-G4', held: { deviceName: 'Terrace till', amount: '64.40', modes: ['Card'], here: false } });
  const table = { label: 'T3', beside: '#0042' };
  const takeaway = { label: '#0043', beside: null };
  it.each<[string, SyncProblem, { label: string; beside: string | null } | null, string | null, boolean, { order: string | null; label: string | null }, string]>([
    ['a refused void, its order read', refusedVoid, table, null, true, { order: 'T3', label: '#0042' }, 'T3 #0042'],
    ['a refused void of a takeaway', refusedVoid, takeaway, null, true, { order: '#0043', label: null }, '#0043'],
    ['a refused void not read yet: the table of the active order', refusedVoid, null, 'T3', true, { order: 'T3', label: refusedVoid.label }, refusedVoid.label],
    ['money held, its order read', held, table, null, true, { order: 'T3', label: '#0042' }, 'T3 #0042'],
    ['money held, not read yet', held, null, 'T3', true, { order: null, label: 'Order ORD-G4' }, 'Order ORD-G4'],
    ['a refused sale keeps its bill label', problem(), table, null, false, { order: null, label: 'Sale 12' }, 'Sale 12'],
  ])('%s', (_what, p, order, active, reads, head, dialog) => {
    expect(readsItsOrder(p)).toBe(reads);
    expect(headNames(p, order, active)).toEqual(head);
    expect(dialogLabel(p, order)).toBe(dialog);
  });
  it.each(['en', 'ar'] as const)("the dismiss dialog of a refused void names the order, not its id (%s)", (lang) => {
    const text = dialogText({ kind: 'dismiss', problem: refusedVoid }, undefined, table);
    expect(text.subtitle).toEqual({ key: 'sync.dismiss.subtitle', params: { label: 'T3 #0042' } });
    const said = translateIn(lang, text.subtitle.key, text.subtitle.params);
    expect(said).toContain('T3 #0042');
    expect(said).not.toContain('ORD-');
  });
});
