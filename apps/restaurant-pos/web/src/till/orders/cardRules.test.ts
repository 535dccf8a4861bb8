import { describe, expect, it } from 'vitest';
import { demoOrder, type DemoOrderFields } from '../../shared/demo/records';
import type { OrderRecord } from '../../shared/frame/types';
import { cardChips, cardPerson, hasReadyLine, progressPercent, stationProgress } from './cardRules';

const KOTS = [
  { local_id: 'K1', station: 'Hot Kitchen' },
  { local_id: 'K2', station: 'Drinks Bar' },
];

function order(fields: DemoOrderFields): OrderRecord {
  return demoOrder({ local_id: 'O1', status: 'open', order_type: 'dine_in', table: 'T1', source: 'pos', kots: KOTS, ...fields });
}

const line = (status: string, kot: string | null = 'K1') => ({ status, kot });

describe('stationProgress', () => {
  it.each([
    ['no line in the kitchen', [line('new', null), line('cancelled')], []],
    ['one station partly ready', [line('sent'), line('ready')], [{ station: 'Hot Kitchen', ready: 1, total: 2, done: false }]],
    ['ready and served count as done', [line('ready'), line('served')], [{ station: 'Hot Kitchen', ready: 2, total: 2, done: true }]],
    [
      'two stations in the order of their lines',
      [line('preparing', 'K2'), line('served'), line('new', null), line('cancelled', 'K2')],
      [
        { station: 'Drinks Bar', ready: 0, total: 1, done: false },
        { station: 'Hot Kitchen', ready: 1, total: 1, done: true },
      ],
    ],
    ['a line on a ticket the order does not carry', [line('sent', 'K9')], []],
  ])('%s', (_name, lines, expected) => {
    expect(stationProgress(order({ lines }))).toEqual(expected);
  });
});

describe('progressPercent', () => {
  it.each([
    [0, 0, 0],
    [0, 3, 0],
    [1, 3, 33],
    [2, 3, 66],
    [3, 3, 100],
    [5, 3, 100],
  ])('%i of %i is %i%%', (ready, total, percent) => {
    expect(progressPercent(ready, total)).toBe(percent);
  });
});

describe('cardChips', () => {
  const ids = (o: OrderRecord, provider: string | null = null) => cardChips(o, provider).map((c) => (c.key ? `${c.id}:${c.key}` : `${c.id}=${c.text}`));
  it.each([
    ['a table order in the kitchen', order({ lines: [line('sent')] }), null, ['source:source.pos', 'state:status.table.ordered']],
    ['a seated table without dishes', order({}), null, ['source:source.pos', 'state:status.table.seated']],
    ['food ready and one dish not sent', order({ lines: [line('ready'), line('new', null)] }), null, ['source:source.pos', 'state:status.table.ready', 'unsent:order.unsent']],
    ['a billed order', order({ status: 'billed', source: 'waiter' }), null, ['source:source.waiter', 'state:status.table.bill', 'billed:status.order.billed']],
    ['a paid QR order', order({ source: 'qr', prepaid: 1, lines: [line('sent')] }), null, ['source:source.qr', 'state:status.table.ordered', 'paid-qr:ob.prepaid']],
    ['a QR draft is not paid online yet', order({ status: 'draft', source: 'qr', prepaid: 1, table: null, lines: [line('new', null)] }), null, ['source:source.qr', 'unsent:order.unsent']],
    ['a provider takeaway shows no floor state', order({ table: null, order_type: 'takeaway', source: 'online' }), 'Talabat', ['source:source.online', 'provider=Talabat']],
  ])('%s', (_name, o, provider, expected) => {
    expect(ids(o, provider)).toEqual(expected);
  });

  it('counts the dishes not sent', () => {
    const unsent = cardChips(order({ lines: [line('new', null), line('new', null), line('sent')] }), null).find((c) => c.id === 'unsent');
    expect(unsent?.params).toEqual({ n: 2 });
  });
});

describe('hasReadyLine and cardPerson', () => {
  it.each([
    [[line('ready'), line('sent')], true],
    [[line('served')], false],
    [[], false],
  ])('lines %j: ready border %s', (lines, ready) => {
    expect(hasReadyLine(order({ lines }))).toBe(ready);
  });

  it.each([
    [{ customer_name: ' Sara ', waiter: 'w@x' }, 'Sara'],
    [{ customer_name: '', waiter: 'w@x' }, 'Waiter w@x'],
    [{ customer_name: null, waiter: null }, ''],
  ])('%j is for %j', (fields, person) => {
    expect(cardPerson(order(fields), (u) => `Waiter ${u}`)).toBe(person);
  });
});
