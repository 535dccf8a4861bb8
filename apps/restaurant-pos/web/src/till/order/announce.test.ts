import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shared/i18n';
import { failuresByPrinter, failureTitle, sentToast, type PrintResult, type PrintSlip } from './announce';

afterEach(() => setLanguage('en'));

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
    const name = (r: PrintResult, s: PrintSlip) => s.printer || r.printer || r.station;
    const slip = (printer: string, printerKey: string, ok: boolean): PrintSlip => ({ printer, printerKey, lines: [], ok });
    const groups = failuresByPrinter(
      [
        { kot: 'K1', station: 'Hot', printer: 'Grill', ok: false, reason: 'no_answer', slips: [{ ...slip('Grill', 'KP-1', false), reason: 'no_answer' }] },
        { kot: 'K2', station: 'Hot', printer: 'Grill', ok: false, slips: [slip('Grill', 'KP-1', false), slip('Bar', 'KP-2', true)] },
        { kot: 'K3', station: 'Cold', printer: null, ok: false },
        { kot: 'K4', station: 'Bar', printer: 'Bar', ok: true, unconfirmed: true },
      ],
      name,
    );
    expect(groups.map((g) => [g.key, g.printer, [...g.kots], g.slips.length])).toEqual([
      ['KP-1', 'Grill', ['K1', 'K2'], 2],
      ['station:Cold', 'Cold', ['K3'], 1],
    ]);
  });

  // A station that found no printer at all is said as such, not as a printer that is offline.
  it.each([
    ['en', { printer: 'Hot Kitchen', noPrinter: true, reason: 'not_set_up', problem: 'No printer is set up for Hot Kitchen' }, 'No printer is set up for Hot Kitchen'],
    ['en', { printer: 'Hot Kitchen', noPrinter: true, reason: null, problem: 'No printer is set up for Hot Kitchen' }, 'No printer is set up for Hot Kitchen'],
    ['en', { printer: 'Grill printer', noPrinter: false, reason: 'not_set_up', problem: null }, 'Grill printer is not set up on this device'],
    ['en', { printer: 'Grill printer', noPrinter: false, reason: 'no_answer', problem: null }, 'Grill printer is offline'],
    ['en', { printer: 'Grill printer', noPrinter: false, reason: null, problem: 'Printer Grill printer: no answer' }, 'Grill printer is offline'],
    ['ar', { printer: 'المطبخ الحار', noPrinter: true, reason: 'not_set_up', problem: null }, 'لا توجد طابعة مُعدّة لـ \u2068المطبخ الحار\u2069'],
  ] as const)('%s: %j', (lang, failure, title) => {
    setLanguage(lang);
    expect(failureTitle(failure)).toBe(title);
  });
});

describe('the sent toast in Arabic', () => {
  it('joins the stations with the Arabic comma', () => {
    setLanguage('ar');
    const { title } = sentToast([{ station: 'المطبخ الحار', kot_no: 1 }, { station: 'ركن المشروبات', kot_no: 2 }], 2, 0, false, station);
    expect(title).toContain('المطبخ الحار، ركن المشروبات');
    expect(title).not.toContain(', ');
  });
});
