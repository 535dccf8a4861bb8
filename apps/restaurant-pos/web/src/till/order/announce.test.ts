import { describe, expect, it } from 'vitest';
import { failuresByPrinter, sentToast } from './announce';

const station = (s: string) => s;

describe('the sent toast', () => {
  it.each([
    ['tickets at two stations', [{ station: 'Hot', kot_no: 12 }, { station: 'Bar', printed_no: 'B-3' }], 3, 0, false, '3 items sent · Hot, Bar', 'KOT 12, B-3'],
    ['one station twice', [{ station: 'Hot', kot_no: 4 }, { station: 'Hot', kot_no: 5 }], 2, 0, false, '2 items sent · Hot', 'KOT 4, 5'],
    ['lines that need no kitchen', [{ station: 'Hot', kot_no: 0 }], 3, 2, false, '3 items sent · Hot', 'KOT — · 2 items need no kitchen and are ready'],
    ['printing by hand', [{ station: 'Hot', kot_no: 7 }], 1, 0, true, '1 item sent · Hot', 'KOT 7 · Not printed yet: press Print KOT'],
    ['no ticket at all, by hand', [], 1, 1, true, '1 item sent', '1 item needs no kitchen and is ready'],
  ])('%s', (_what, kots, sent, without, manual, title, detail) => {
    expect(sentToast(kots, sent, without, manual, station)).toEqual({ title, detail });
  });
});

describe('print failures', () => {
  it('groups failed slips per printer key, else per printer name, and skips what printed', () => {
    const name = (r: { printer?: string | null; station?: string | null }, s: { printer?: string | null }) => s.printer ?? r.printer ?? r.station ?? '';
    const groups = failuresByPrinter(
      [
        { kot: 'K1', printer: 'Grill', printerKey: 'KP-1', ok: false, reason: 'no_answer' },
        { kot: 'K2', slips: [{ printer: 'Grill', printerKey: 'KP-1', ok: false }, { printer: 'Bar', printerKey: 'KP-2', ok: true }] },
        { kot: 'K3', station: 'Cold', ok: false },
        { kot: 'K4', printer: 'Bar', ok: true, unconfirmed: true },
      ],
      name,
    );
    expect(groups.map((g) => [g.key, g.printer, [...g.kots], g.slips.length])).toEqual([
      ['KP-1', 'Grill', ['K1', 'K2'], 2],
      ['name:Cold', 'Cold', ['K3'], 1],
    ]);
  });
});
