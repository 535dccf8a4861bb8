import { afterEach, describe, expect, it } from 'vitest';
import { createDemoBackend } from '../../shared/demo/backend';
import { installBackend } from '../../shared/frame/backend';
import type { Backend } from '../../shared/frame/backendTypes';
import { setLanguage } from '../../shared/i18n';
import { toastStore } from '../../shared/ui/toast';
import type { KotJob } from '../shell/banners';
import { announcePrints, bannerShows, failureCause, failuresByPrinter, failureTitle, noticesByCause, sentToast, type Failure, type PrintResult, type PrintSlip } from './announce';

afterEach(() => {
  setLanguage('en');
  toastStore.set([]);
});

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
    ['en', { printers: ['Hot Kitchen'], noPrinter: true, reason: 'not_set_up', problem: 'No printer is set up for Hot Kitchen' }, 'No printer is set up for Hot Kitchen'],
    ['en', { printers: ['Hot Kitchen'], noPrinter: true, reason: null, problem: 'No printer is set up for Hot Kitchen' }, 'No printer is set up for Hot Kitchen'],
    ['en', { printers: ['Hot Kitchen', 'Drinks Bar'], noPrinter: true, reason: 'not_set_up', problem: null }, 'No printer is set up for Hot Kitchen, Drinks Bar'],
    ['en', { printers: ['Grill printer'], noPrinter: false, reason: 'not_set_up', problem: null }, 'Grill printer is not set up on this device'],
    ['en', { printers: ['Hot Kitchen printer', 'Cold Kitchen printer', 'Drinks Bar printer'], noPrinter: false, reason: 'not_set_up', problem: null }, 'Hot Kitchen printer, Cold Kitchen printer, Drinks Bar printer are not set up on this device'],
    ['en', { printers: ['Grill printer'], noPrinter: false, reason: 'no_answer', problem: null }, 'Grill printer is offline'],
    ['en', { printers: ['Grill printer', 'Bar printer'], noPrinter: false, reason: 'paper_out', problem: null }, 'Grill printer, Bar printer are offline'],
    ['en', { printers: ['Grill printer'], noPrinter: false, reason: null, problem: 'Printer Grill printer: no answer' }, 'Grill printer is offline'],
    ['ar', { printers: ['المطبخ الحار'], noPrinter: true, reason: 'not_set_up', problem: null }, 'لا توجد طابعة مُعدّة لـ \u2068المطبخ الحار\u2069'],
    ['ar', { printers: ['طابعة المطبخ الحار', 'طابعة المطبخ البارد', 'طابعة ركن المشروبات'], noPrinter: false, reason: 'not_set_up', problem: null }, '\u2068طابعة المطبخ الحار، طابعة المطبخ البارد، طابعة ركن المشروبات\u2069 غير مُعدّة على هذا الجهاز'],
  ] as const)('%s: %j', (lang, failure, title) => {
    setLanguage(lang);
    expect(failureTitle(failure)).toBe(title);
  });
});

describe('one notice per cause', () => {
  const failure = (key: string, printer: string, kot: string, reason: string | null, noPrinter = false): Failure => ({
    key, printer, noPrinter, reason, problem: null, slips: [{ kot, kind: 'ticket', printerKey: key.startsWith('KP') ? key : '' }], kots: new Set([kot]),
  });

  it.each([
    ['a printer not set up, a station without one, a printer offline, each a cause', [failure('KP-1', 'Hot Kitchen printer', 'K1', 'not_set_up'), failure('station:Cold Kitchen', 'Cold Kitchen', 'K2', 'not_set_up', true), failure('KP-3', 'Drinks Bar printer', 'K3', 'no_answer')], ['not_set_up', 'no_printer', 'offline:no_answer']],
    ['the reason of an offline printer apart', [failure('KP-1', 'Grill printer', 'K1', 'paper_out'), failure('KP-2', 'Bar printer', 'K2', 'no_answer')], ['offline:paper_out', 'offline:no_answer']],
    ['an unknown reason reads from its problem', [{ ...failure('KP-1', 'Grill printer', 'K1', null), problem: 'Printer Grill printer: no answer' }], ['offline:no_answer']],
  ] as const)('%s', (_what, failures, causes) => {
    expect(failures.map((f) => failureCause(f))).toEqual(causes);
  });

  it("gathers the sample outlet's three kitchen printers not set up on a hub into one notice", () => {
    const notices = noticesByCause([
      failure('KP-HOT', 'Hot Kitchen printer', 'K1', 'not_set_up'),
      failure('KP-COLD', 'Cold Kitchen printer', 'K1', 'not_set_up'),
      failure('KP-BAR', 'Drinks Bar printer', 'K2', 'not_set_up'),
    ]);
    expect(notices.map((n) => [n.cause, n.printers, n.keys, n.slips.length, [...n.kots]])).toEqual([
      ['not_set_up', ['Hot Kitchen printer', 'Cold Kitchen printer', 'Drinks Bar printer'], ['KP-HOT', 'KP-COLD', 'KP-BAR'], 3, ['K1', 'K2']],
    ]);
  });

  it('adds a later failure of the same cause to the notice shown, each printer and slip once', () => {
    const [first] = noticesByCause([failure('KP-HOT', 'Hot Kitchen printer', 'K1', 'not_set_up')]);
    const later = noticesByCause(
      [failure('KP-HOT', 'Hot Kitchen printer', 'K1', 'not_set_up'), failure('KP-HOT', 'Hot Kitchen printer', 'K4', 'not_set_up'), failure('KP-BAR', 'Drinks Bar printer', 'K4', 'not_set_up')],
      [first!],
    );
    expect(later.map((n) => [n.printers, n.slips.map((s) => s.kot), [...n.kots]])).toEqual([[['Hot Kitchen printer', 'Drinks Bar printer'], ['K1', 'K4', 'K4'], ['K1', 'K4']]]);
    // The notice shown before is left as it was.
    expect(first!.printers).toEqual(['Hot Kitchen printer']);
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

describe('announcing print failures', () => {
  const notSetUp = (kot: string, station: string, printer: string): PrintResult => ({
    kot, station, printer, ok: false, reason: 'not_set_up', problem: `Printer ${printer} is not set up on this device`,
    slips: [{ printer, printerKey: '', lines: [], ok: false, reason: 'not_set_up', problem: `Printer ${printer} is not set up on this device` }],
  });
  const kitchenToasts = () => toastStore.get().filter((t) => t.testId === 'kitchen-toast');

  // A hub with no printer list: one send to three stations, then another to one of them and a
  // fourth printer, make one notice that names each printer once.
  it('shows one notice for the printers not set up here, and adds later ones of that cause to it', async () => {
    installBackend(createDemoBackend('unlocked'));
    const name = (n: string | null | undefined) => n ?? '';
    await announcePrints([notSetUp('K1', 'Hot Kitchen', 'Hot Kitchen printer'), notSetUp('K2', 'Cold Kitchen', 'Cold Kitchen printer'), notSetUp('K3', 'Drinks Bar', 'Drinks Bar printer')], name, name);
    expect(kitchenToasts().map((t) => [t.title, t.kind, t.sticky])).toEqual([
      ['Hot Kitchen printer, Cold Kitchen printer, Drinks Bar printer are not set up on this device', 'kitchen', true],
    ]);
    expect(kitchenToasts()[0]?.detail).toBe('3 tickets waiting for them · Not set up on this device');
    const first = kitchenToasts()[0]?.id;
    await announcePrints([notSetUp('K4', 'Hot Kitchen', 'Hot Kitchen printer'), notSetUp('K4', 'Grill', 'Grill printer')], name, name);
    expect(kitchenToasts().map((t) => [t.id, t.title])).toEqual([
      [first, 'Hot Kitchen printer, Cold Kitchen printer, Drinks Bar printer, Grill printer are not set up on this device'],
    ]);
  });
  // The demo till with the kitchen queue answering `jobs` (or failing to answer).
  const withQueue = (jobs: Record<string, unknown>[] | 'fails') => {
    const demo = createDemoBackend('unlocked');
    const b: Backend = {
      ...demo,
      call: (async (name: string, args?: unknown) => {
        if (name !== 'kitchen_queue') return (demo.call as (n: string, a?: unknown) => Promise<unknown>)(name, args);
        if (jobs === 'fails') throw new Error('no kitchen queue here');
        return { hub: 'none', jobs };
      }) as Backend['call'],
    };
    installBackend(b);
  };
  const job = (kotLocalId: string, printerKey: string, printerName: string, kind = 'ticket') => ({
    kotLocalId, kind, orderLocalId: 'O-1', station: 'Hot Kitchen', printer: printerName, printerName, printerKey, reason: 'not_set_up', nextTrySeconds: 10,
  });
  const keyed = (kot: string, printerKey: string, printer: string): PrintResult => ({
    ...notSetUp(kot, 'Hot Kitchen', printer),
    slips: [{ printer, printerKey, lines: [], ok: false, reason: 'not_set_up', problem: null }],
  });

  // One cause, one notice: the banner above the screen says a cause whose tickets wait in the
  // queue; a toast over the dishes says only what the banner does not.
  it.each([
    ['its ticket waits for that printer', [job('K1', 'KP-HOT', 'Hot Kitchen printer')], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 0],
    ['its whole ticket (no printer key) waits', [job('K1', 'KP-HOT', 'Hot Kitchen printer')], [notSetUp('K1', 'Hot Kitchen', 'Hot Kitchen printer')], 0],
    ['one of its two tickets waits', [job('K2', 'KP-HOT', 'Hot Kitchen printer')], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer'), keyed('K2', 'KP-HOT', 'Hot Kitchen printer')], 0],
    ['the queue is empty', [], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 1],
    ['only another ticket waits', [job('K9', 'KP-HOT', 'Hot Kitchen printer')], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 1],
    ['the ticket waits for another printer', [job('K1', 'KP-BAR', 'Drinks Bar printer')], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 1],
    ['only its void slip waits', [job('K1', 'KP-HOT', 'Hot Kitchen printer', 'void')], [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 1],
    ['the queue cannot be read', 'fails', [keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], 1],
  ] as const)('raises a kitchen toast only where the banner does not show the cause: %s', async (_what, jobs, results, toasts) => {
    withQueue(jobs === 'fails' ? 'fails' : [...jobs]);
    const name = (n: string | null | undefined) => n ?? '';
    await announcePrints([...results], name, name);
    expect(kitchenToasts()).toHaveLength(toasts);
    if (toasts === 1) {
      // The toast keeps both roads: reprint its slips, or open the kitchen sheet.
      expect(kitchenToasts()[0]?.actions?.map((a) => a.testId)).toEqual(['kitchen-toast-reprint', 'kitchen-toast-details']);
    }
  });

  it('takes down a toast of the cause once the banner shows it, and raises none for it again', async () => {
    const name = (n: string | null | undefined) => n ?? '';
    withQueue([]);
    await announcePrints([keyed('K1', 'KP-HOT', 'Hot Kitchen printer')], name, name);
    expect(kitchenToasts()).toHaveLength(1);
    withQueue([job('K1', 'KP-HOT', 'Hot Kitchen printer'), job('K2', 'KP-HOT', 'Hot Kitchen printer')]);
    await announcePrints([keyed('K2', 'KP-HOT', 'Hot Kitchen printer')], name, name);
    expect(kitchenToasts()).toEqual([]);
    // With the queue empty again, the next failure of that cause gets a fresh toast.
    withQueue([]);
    await announcePrints([keyed('K3', 'KP-HOT', 'Hot Kitchen printer')], name, name);
    expect(kitchenToasts().map((t) => t.title)).toEqual(['Hot Kitchen printer is not set up on this device']);
  });

  it('matches a queued job to a slip by ticket, kind and printer key', () => {
    const slips = [{ kot: 'K1', kind: 'ticket', printerKey: '' }];
    expect(bannerShows({ slips }, [job('K1', 'KP-ANY', 'Any printer') as unknown as KotJob])).toBe(true);
    expect(bannerShows({ slips: [{ kot: 'K1', kind: 'ticket', printerKey: 'KP-HOT' }] }, [job('K1', 'KP-ANY', 'Any printer') as unknown as KotJob])).toBe(false);
  });
});
