import { afterEach, describe, expect, it } from 'vitest';
import { demoModifierGroups } from '../../shared/demo/menu';
import { readScenario } from '../../shared/demo/scenario';
import { setLanguage } from '../../shared/i18n';
import type { MasterRecord, MenuItem } from '../../shared/frame/types';
import {
  chosenName,
  optionNames,
  courseIds, deltaText, dishGroups, kotNumber, dishModifiers, groupCountText, groupHue, groupLimits, heldLineIds, lineOf, matchesSearch, menuItems,
  pickOp, pickPrice, chosenModifiers, selectionProblems, sendableIds, startSelection, stepOp, tapOption, ticketGroups,
  ticketsToPrint, voidReasons, type EntryLine, type ModGroup, type DishPick,
} from './entryRules';

const line = (over: Partial<Record<string, unknown>>): EntryLine =>
  lineOf({ line_id: 'L1', item_code: 'HUMMUS', item_name: 'Hummus', qty: '1', rate: '15', status: 'new', ...over });

const pick = (over: Partial<DishPick> = {}): DishPick => ({
  itemCode: 'HUMMUS', itemName: 'Hummus', uom: 'Nos', rate: '15', qty: '1', modifiers: [], notes: null, seat: null, course: 'starter', ...over,
});

const mod = { group: 'Spice level', option: 'Hot', name: 'Hot', price_delta: '0', item_code: null, qty: '1' };

describe('line merging', () => {
  const cases: [what: string, lines: EntryLine[], p: DishPick, want: Record<string, unknown>][] = [
    ['the same plain dish joins its unsent line', [line({ course: 'starter' })], pick(), { op: 'qty', line_id: 'L1', qty: '2' }],
    ['a pick with a note is a line of its own', [line({ course: 'starter' })], pick({ notes: 'no garlic' }), { op: 'add' }],
    ['a note on the unsent line keeps it apart', [line({ course: 'starter', notes: 'warm' })], pick(), { op: 'add' }],
    ['modifiers keep it apart', [line({ course: 'starter', modifiers: [mod] })], pick(), { op: 'add' }],
    ['a sent line takes nothing', [line({ course: 'starter', status: 'sent' })], pick(), { op: 'add' }],
    ['another seat is another line', [line({ course: 'starter', seat: 2 })], pick(), { op: 'add' }],
    ['another course is another line', [line({ course: 'main' })], pick(), { op: 'add' }],
    ['no course on both sides joins', [line({})], pick({ course: null }), { op: 'qty', line_id: 'L1', qty: '2' }],
    ['quantities add up exactly', [line({ qty: '2.5', course: 'starter' })], pick({ qty: '1' }), { op: 'qty', qty: '3.5' }],
  ];
  it.each(cases)('%s', (_what, lines, p, want) => {
    expect(pickOp(lines, p, 'L-new')).toMatchObject(want);
  });

  it('a new line carries what was picked, with the note trimmed', () => {
    const op = pickOp([], pick({ notes: '  no onion ', seat: 2, modifiers: [mod] }), 'L-9');
    expect(op).toEqual({
      op: 'add',
      line: { line_id: 'L-9', item_code: 'HUMMUS', item_name: 'Hummus', qty: '1', uom: 'Nos', rate: '15', modifiers: [mod], notes: 'no onion', seat: 2, course: 'starter', source: 'pos' },
    });
  });

  it.each([
    ['1', -1, { op: 'remove', line_id: 'L1' }],
    ['2', -1, { op: 'qty', line_id: 'L1', qty: '1' }],
    ['1', 1, { op: 'qty', line_id: 'L1', qty: '2' }],
    ['0.5', -1, { op: 'remove', line_id: 'L1' }],
  ] as const)('qty %s stepped by %i', (qty, step, want) => {
    expect(stepOp(line({ qty }), step)).toEqual(want);
  });
});

const group = (over: Record<string, unknown>): MasterRecord => ({
  name: 'Extras', group_name: 'Extras', group_name_ar: 'إضافات',
  options: [
    { id: 'rice', name: 'Extra rice', price_delta: '6' },
    { id: 'garlic', name: 'Garlic sauce', price_delta: '2' },
    { id: 'salad', name: 'Salad', price_delta: '5' },
  ],
  ...over,
});

function only(raw: MasterRecord): ModGroup {
  const [g] = dishGroups([raw.name], [raw]);
  if (!g) throw new Error('no group');
  return g;
}

describe('modifier group limits', () => {
  it.each([
    [{ min: 0, max: 2 }, { min: 0, max: 2, required: false }],
    [{ min: 0, max: 1, required: true }, { min: 1, max: 1, required: true }],
    [{ min: 2.7, max: -3 }, { min: 2, max: 0, required: true }],
    [{ min_select: 1, max_select: 3 }, { min: 1, max: 3, required: true }],
    [{ min: '1', max: '1', required: 1 }, { min: 1, max: 1, required: true }],
    [{}, { min: 0, max: 0, required: false }],
  ])('%j reads as %j', (raw, want) => {
    expect(groupLimits(raw)).toEqual(want);
  });

  it.each([
    [{ min: 1, max: 1 }, 'common.pick1', {}],
    [{ min: 2, max: 2 }, 'common.pickN', { n: 2 }],
    [{ min: 1, max: 3 }, 'common.range', { min: 1, max: 3 }],
    [{ min: 0, max: 2 }, 'common.upTo', { n: 2 }],
  ])('chip of %j', (limits, key, params) => {
    expect(groupCountText(limits)).toEqual({ key, params });
  });
  it('a group without a maximum has no count chip', () => expect(groupCountText({ min: 0, max: 0 })).toBeNull());

  it('a group of max 2 refuses a third choice with its limit', () => {
    const g = only(group({ min: 0, max: 2 }));
    let sel = startSelection([g]);
    sel = tapOption(sel, g, 'rice').selection;
    sel = tapOption(sel, g, 'garlic').selection;
    const third = tapOption(sel, g, 'salad');
    expect(third.selection).toBe(sel);
    expect(third.refused).toMatchObject({ n: 2, group: { name: 'Extras' } });
  });

  it.each<[what: string, limits: Record<string, unknown>, start: string[], tap: string, want: string[]]>([
    ['a single required choice cannot be emptied', { min: 1, max: 1 }, ['rice'], 'rice', ['rice']],
    ['a single choice is replaced', { min: 1, max: 1 }, ['rice'], 'garlic', ['garlic']],
    ['an optional single choice can be emptied', { min: 0, max: 1 }, ['rice'], 'rice', []],
    ['a chosen option of a multiple group comes off', { min: 0, max: 3 }, ['rice', 'salad'], 'rice', ['salad']],
    ['no maximum takes any number', { min: 0, max: 0 }, ['rice', 'garlic'], 'salad', ['rice', 'garlic', 'salad']],
  ])('%s', (_what, limits, start, tap, want) => {
    const g = only(group(limits));
    expect(tapOption({ Extras: start }, g, tap).selection.Extras).toEqual(want);
  });

  it('a required group with min 0 asks for one choice', () => {
    const g = only(group({ min: 0, max: 1, required: true }));
    const none = selectionProblems([g], startSelection([g]));
    expect(none).toEqual([{ kind: 'needs', group: g }]);
    expect(selectionProblems([g], { Extras: ['rice'] })).toEqual([]);
  });

  it('too many or disabled choices are problems in group order', () => {
    const a = only(group({ name: 'A', min: 0, max: 1 }));
    const b = only(group({ name: 'B', min: 1, max: 2 }));
    expect(selectionProblems([a, b], { A: ['rice', 'garlic'], B: ['gone'] })).toEqual([
      { kind: 'atMost', group: a, n: 1 },
      { kind: 'needs', group: b },
    ]);
  });

  it('defaults start chosen, cut to the maximum; disabled options and groups drop out', () => {
    const raw = group({
      min: 0, max: 1,
      options: [
        { id: 'a', name: 'A', is_default: 1 },
        { id: 'b', name: 'B', is_default: true },
        { id: 'c', name: 'C', is_default: true, disabled: true },
      ],
    });
    const [g] = dishGroups(['Extras', 'Missing', 'Off'], [raw, group({ name: 'Off', disabled: 1 })]);
    expect(g?.options.map((o) => o.id)).toEqual(['a', 'b']);
    expect(startSelection([g!])).toEqual({ Extras: ['a'] });
    expect(dishGroups(['Gone'], [group({ name: 'Gone', options: [{ id: 'x', disabled: true }] })])).toEqual([]);
  });

  it('chosen modifiers follow group order and price the pick', () => {
    const spice = only(group({ name: 'Spice', options: [{ id: 'hot', name: 'Hot', price_delta: '0' }] }));
    const extras = only(group({}));
    const mods = chosenModifiers([spice, extras], { Extras: ['salad', 'rice'], Spice: ['hot'] });
    expect(mods.map((m) => m.option)).toEqual(['hot', 'rice', 'salad']);
    expect(pickPrice('38', mods, '2')).toBe('98');
  });

  it('reads group links listed per item or one per record', () => {
    const m = dishModifiers([
      { item_code: 'MANDI', modifier_group: 'Spice level' },
      { item_code: 'MANDI', modifier_group: 'Extras' },
      { item_code: 'KABSA', modifier_groups: ['Extras'], default_course: 'main' },
    ]);
    expect(m.get('MANDI')).toEqual({ groups: ['Spice level', 'Extras'], defaultCourse: null });
    expect(m.get('KABSA')).toEqual({ groups: ['Extras'], defaultCourse: 'main' });
  });
});

describe('course firing', () => {
  const lines = [
    line({ line_id: 'S', course: 'starter' }),
    line({ line_id: 'M', course: 'main' }),
    line({ line_id: 'D', course: 'drink' }),
    line({ line_id: 'N', course: null }),
  ];

  it('holds the later courses and never the drinks or lines without a course', () => {
    const held = heldLineIds(lines, true);
    expect([...held]).toEqual(['M']);
    expect(sendableIds(lines, held)).toEqual(['S', 'D', 'N']);
  });

  it('fire of the mains sends them at once, held or not', () => {
    expect(courseIds(lines, 'main')).toEqual(['M']);
  });

  it.each<[what: string, given: EntryLine[], on: boolean, held: string[]]>([
    ['off: nothing waits', lines, false, []],
    ['a sent starter does not hold the mains', [line({ line_id: 'S', course: 'starter', status: 'sent' }), line({ line_id: 'M', course: 'main' })], true, []],
    ['mains first hold the desserts', [line({ line_id: 'M', course: 'main' }), line({ line_id: 'X', course: 'dessert' })], true, ['X']],
    ['drinks only: nothing waits', [line({ line_id: 'D', course: 'drink' })], true, []],
  ])('%s', (_what, given, on, held) => {
    expect([...heldLineIds(given, on)]).toEqual(held);
  });

  it('the ticket offers the fire button on the held course only', () => {
    const groups = ticketGroups(lines, 'course', 2, heldLineIds(lines, true));
    expect(groups.map((g) => [g.key, g.held, g.qty])).toEqual([
      ['starter', false, '1'], ['main', true, '1'], ['drink', false, '1'], ['none', false, '1'],
    ]);
  });
});

describe('ticket by seat', () => {
  it('shared first, then seats up to the guests or the highest seat, empty ones hidden', () => {
    const lines = [line({ line_id: 'a' }), line({ line_id: 'b', seat: 3, qty: '2' }), line({ line_id: 'c', seat: 3, status: 'cancelled' })];
    expect(ticketGroups(lines, 'seat', 2, new Set()).map((g) => [g.key, g.qty])).toEqual([['shared', '1'], ['seat-3', '2']]);
  });
});

const item = (over: Partial<MenuItem>): MenuItem => ({
  itemCode: 'HUMMUS', itemName: 'Hummus', itemNameAr: 'حمص', itemGroup: 'Starters', uom: 'Nos', uomWholeNumber: true,
  rate: '15', itemTaxTemplate: null, code: 'H1', soldOut: false, imageVersion: null, ...over,
});

describe('menu', () => {
  it('hides unpriced dishes unless sold out; channel rates win', () => {
    const items = [item({}), item({ itemCode: 'A', rate: null }), item({ itemCode: 'B', rate: null, soldOut: true }), item({ itemCode: 'C' })];
    expect(menuItems(items, null).map((i) => i.itemCode)).toEqual(['HUMMUS', 'B', 'C']);
    const priced = menuItems(items, { HUMMUS: '17', C: null });
    expect(priced.map((i) => [i.itemCode, i.rate])).toEqual([['HUMMUS', '17'], ['B', null]]);
  });

  it.each([
    ['humm', true], ['HUM', true], ['حمص', true], ['h1', true], ['1', false], ['mmus', true], ['hummus-x', false], ['', true],
  ])('search %j', (typed, want) => {
    expect(matchesSearch(item({}), typed)).toBe(want);
  });

  it('stripe hue is the unsigned 31-hash of the group, mod 360', () => {
    expect(groupHue('')).toBe(0);
    expect(groupHue('A')).toBe(65);
    // "Starters": beyond 2^32, so the multiplication must wrap as an unsigned 32-bit number.
    let h = 0n;
    for (const c of 'Starters') h = (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
    expect(groupHue('Starters')).toBe(Number(h % 360n));
  });
});

it.each([
  [{ kot_no: 12, printed_no: 3 }, '12'],
  [{ kot_no: 0, printed_no: 7 }, '7'],
  [{ kot_no: null, printed_no: 'K-0042' }, 'K-0042'],
  [{ kot_no: '5' }, '5'],
  [{ kot_no: 0, printed_no: '' }, '—'],
  [{}, '—'],
])('ticket number of %j', (kot, want) => {
  expect(kotNumber(kot)).toBe(want);
});

describe('tickets to print by hand', () => {
  const stations = new Map<string, MasterRecord>([
    ['Hot', { name: 'Hot', print_kot: 1, kds: 0 }],
    ['Screen', { name: 'Screen', print_kot: 1, kds: 1 }],
    ['NoPrint', { name: 'NoPrint', print_kot: 0 }],
  ]);
  const kots = [
    { local_id: 'k1', station: 'Hot', print_count: 0 },
    { local_id: 'k2', station: 'Hot', print_count: 1 },
    { local_id: 'k3', station: 'Screen' },
    { local_id: 'k4', station: 'NoPrint' },
    { local_id: 'k5', station: 'Hot', status: 'cancelled' },
    { local_id: 'k6', station: 'Unknown', printed_at: null },
    { local_id: 'k7', station: 'Hot', printed_at: '2026-01-01T10:00:00Z' },
  ];
  it.each([
    [false, ['k1', 'k6']],
    [true, ['k1', 'k3', 'k6']],
  ])('printing with kitchen screens %s', (withKds, want) => {
    expect(ticketsToPrint(kots, stations, withKds).map((k) => k.local_id)).toEqual(want);
  });
});

describe("an option's price difference", () => {
  const amount = (v: string) => (v.startsWith('-') ? `-${Number(v.slice(1)).toFixed(2)}` : Number(v).toFixed(2));
  it.each([
    ['3.5', '+3.50'],
    ['-4.5', '-4.50'],
    ['0', null],
    ['0.00', null],
    ['-0.01', '-0.01'],
  ])('%j shows %j', (delta, shown) => {
    expect(deltaText(delta, amount)).toBe(shown);
  });
});

describe('a chosen modifier named in the language shown', () => {
  const names = optionNames(demoModifierGroups(readScenario('unlocked'), '1', 3));
  afterEach(() => setLanguage('en'));
  it.each<['en' | 'ar', Record<string, unknown>, string]>([
    ['ar', { group: 'Spice level', option: 'spice-hot', name: 'Hot' }, 'حار'],
    ['en', { group: 'Spice level', option: 'spice-hot', name: 'Hot' }, 'Hot'],
    ['ar', { group: 'Spice level', option: 'gone', name: 'Extra hot' }, 'Extra hot'],
    ['ar', { group: 'Gone', option: 'spice-hot' }, 'spice-hot'],
  ])('in %s, %j is %s', (lang, chosen, want) => {
    setLanguage(lang);
    expect(chosenName(names, chosen)).toBe(want);
  });
});

describe("the outlet's void reasons", () => {
  afterEach(() => setLanguage('en'));
  // The sample outlet's reasons with their Arabic names.
  const sample = {
    void_reasons: ['Guest changed mind', 'Wrong item', 'Kitchen error'],
    void_reasons_ar: ['الضيف غيّر رأيه', 'صنف خاطئ', 'خطأ من المطبخ'],
  };
  it.each<[string, 'en' | 'ar', Record<string, unknown> | null, [string, string][]]>([
    ['in English by the outlet\'s text', 'en', sample, [['Guest changed mind', 'Guest changed mind'], ['Wrong item', 'Wrong item'], ['Kitchen error', 'Kitchen error']]],
    ['in Arabic by their Arabic names, recorded as the outlet\'s text', 'ar', sample, [['Guest changed mind', 'الضيف غيّر رأيه'], ['Wrong item', 'صنف خاطئ'], ['Kitchen error', 'خطأ من المطبخ']]],
    ['a reason without its Arabic name in English', 'ar', { void_reasons: ['Wrong item', 'Spilled'], void_reasons_ar: ['صنف خاطئ', ' '] }, [['Wrong item', 'صنف خاطئ'], ['Spilled', 'Spilled']]],
    ['a blank reason left out, the names kept in their places', 'ar', { void_reasons: ['', 'Wrong item', 7], void_reasons_ar: ['x', 'صنف خاطئ', 'y'] }, [['Wrong item', 'صنف خاطئ']]],
    ['no Arabic list', 'ar', { void_reasons: ['Wrong item'] }, [['Wrong item', 'Wrong item']]],
    ['no settings', 'ar', null, []],
  ])('%s', (_, lang, settings, want) => {
    setLanguage(lang);
    expect(voidReasons(settings).map((r) => [r.reason, r.label])).toEqual(want);
  });
});
