// Demo commands of the printers page: this device's printer list (with the word "bill-printer"
// a counter printer prints bills and receipts from the start), the printer profiles, the
// computer's print queues, a test page, the paper state and copying the hub's printers (a
// paired till only). Saving checks what the core checks, with its messages; nothing reaches a
// printer. A printer whose address ends in ".99" does not answer; one at ".98" is out of paper.
import type { CodepageSlot, PrinterConfig, PrinterProfile } from '../../contract';
import type { DemoCommandTable, DemoContext } from '../command';
import type { DemoState } from '../state';
import { APPROVER_ROLES } from '../state';

type Slot = CodepageSlot;
type Profile = PrinterProfile;
export type DemoPrinter = PrinterConfig;

const SLOTS: Slot[] = [{ page: 'cp437', number: 0 }, { page: 'cp858', number: 19 }, { page: 'cp1252', number: 16 }, { page: 'cp866', number: 17 }];
export const PRESETS: Profile[] = [
  { paper_mm: 80, dots: 576, chars: 48, codepages: SLOTS, raster_band_rows: 128, native_qr: true, cut_feed_lines: 4 },
  { paper_mm: 58, dots: 384, chars: 32, codepages: SLOTS, raster_band_rows: 128, native_qr: true, cut_feed_lines: 4 },
];
const QUEUES = ['Counter_USB', 'Office-laser'];
const HOST_CHARS = /^[A-Za-z0-9.\-:_]+$/;
const NAME_OF_OWN = 'Every printer needs a name of its own';

const lists = new WeakMap<DemoState, DemoPrinter[]>();

/** Eight printers of the word "eight-printers": the bill printer, six by address, one installed. */
function eightPrinters(): DemoPrinter[] {
  const bill: DemoPrinter = { name: 'Counter printer', connection: 'network', host: '192.168.1.60', port: 9100, queue: null, profile: structuredClone(PRESETS[0]!), receipt: true };
  const byAddress = [1, 2, 3, 4, 5, 6].map((n): DemoPrinter => ({
    name: `Printer ${n + 1}`, connection: 'network', host: `192.168.1.${60 + n}`, port: n % 2 ? 9100 : 9101, queue: null, profile: structuredClone(PRESETS[n % PRESETS.length]!), receipt: false,
  }));
  const installed: DemoPrinter = { name: 'Office', connection: 'installed', host: '', port: 9100, queue: QUEUES[1]!, profile: structuredClone(PRESETS[0]!), receipt: false };
  return [bill, ...byAddress, installed];
}

/** The demo device's printers. */
export function demoPrinters(state: DemoState): DemoPrinter[] {
  let list = lists.get(state);
  if (!list) {
    list = state.scenario.has('eight-printers') ? eightPrinters() : state.scenario.has('bill-printer')
      ? [{ name: 'Counter printer', connection: 'network', host: '192.168.1.60', port: 9100, queue: null, profile: structuredClone(PRESETS[0]!), receipt: true }]
      : [];
    lists.set(state, list);
  }
  return list;
}

function requireManager(ctx: DemoContext): void {
  if (!ctx.state.managerAccess().granted) {
    ctx.fail('permission', `Only a manager can change this device's settings (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The printer record of the arguments, with the command layer's refusal of a missing one. */
function printerArg(ctx: DemoContext, v: unknown, command: string): DemoPrinter {
  if (typeof v !== 'object' || v === null || typeof (v as { name?: unknown }).name !== 'string' || typeof (v as { profile?: unknown }).profile !== 'object') {
    return ctx.fail('validation', `invalid args \`printer\` for command \`${command}\`: missing field \`name\` or \`profile\``);
  }
  const p = v as Partial<DemoPrinter>;
  return {
    name: text(p.name), connection: p.connection === 'installed' ? 'installed' : 'network', host: text(p.host), port: typeof p.port === 'number' ? p.port : 9100,
    queue: typeof p.queue === 'string' ? p.queue : null, profile: p.profile as Profile, receipt: p.receipt === true,
  };
}

/** The core's check of one printer, with its messages. */
function validate(ctx: DemoContext, p: DemoPrinter): void {
  if (p.name.trim() === '') ctx.fail('validation', NAME_OF_OWN);
  if (p.connection === 'installed') {
    const q = (p.queue ?? '').trim();
    if (q === '') ctx.fail('validation', 'Choose the installed printer');
    // eslint-disable-next-line no-control-regex
    if (q.startsWith('-') || [...q].length > 256 || /[\u0000-\u001f\u007f-\u009f\s/\\?'"#]/.test(q)) ctx.fail('validation', "The printer's name contains characters that cannot be used");
  } else {
    const h = p.host.trim();
    if (h === '' || h.length > 253 || !HOST_CHARS.test(h)) ctx.fail('validation', 'Printer address contains invalid characters');
    if (!Number.isInteger(p.port) || p.port < 1 || p.port > 65535) ctx.fail('validation', 'Printer port must be between 1 and 65535');
  }
  const f = p.profile;
  if (!Number.isInteger(f.dots) || f.dots < 8 || f.dots % 8 !== 0 || f.dots > 2048) ctx.fail('validation', 'Printer dots per line must be a multiple of 8 up to 2048');
  if (!Number.isInteger(f.chars) || f.chars < 1 || f.chars > 255) ctx.fail('validation', 'Printer characters per line must be 1 to 255');
  if (!f.paper_mm) ctx.fail('validation', 'Paper width is required');
}

function outcome(p: DemoPrinter) {
  const label = p.connection === 'installed' ? (p.queue ?? '') : `${p.host}:${p.port}`;
  if (p.connection === 'network' && p.host.endsWith('.99')) return { ok: false, unconfirmed: false, printer: p.name, problem: `Printer ${label} is not reachable: connection refused` };
  return { ok: true, unconfirmed: false, printer: p.name, problem: null };
}

export const printerCommands: DemoCommandTable = {
  printer_settings: { needs: 'configured', run: (ctx) => demoPrinters(ctx.state) },
  printer_presets: { needs: 'none', run: () => PRESETS },
  installed_printers: { needs: 'unlocked', run: () => QUEUES },
  save_printer_settings: {
    needs: 'unlocked',
    run(ctx, args) {
      requireManager(ctx);
      if (!Array.isArray(args.printers)) return ctx.fail('validation', 'invalid args `printers` for command `save_printer_settings`: command save_printer_settings missing required key printers');
      const list = args.printers.map((p) => printerArg(ctx, p, 'save_printer_settings'));
      const names = new Set<string>();
      for (const p of list) {
        validate(ctx, p);
        if (names.has(p.name.trim())) ctx.fail('validation', NAME_OF_OWN);
        names.add(p.name.trim());
      }
      if (list.filter((p) => p.receipt).length > 1) ctx.fail('validation', 'Only one printer prints bills and receipts');
      lists.set(ctx.state, list);
      return list;
    },
  },
  test_print: {
    needs: 'unlocked',
    run(ctx, args) {
      const p = printerArg(ctx, args.printer, 'test_print');
      validate(ctx, p);
      return outcome(p);
    },
  },
  printer_paper_status: {
    needs: 'unlocked',
    run(ctx, args) {
      const p = printerArg(ctx, args.printer, 'printer_paper_status');
      validate(ctx, p);
      const o = outcome(p);
      if (!o.ok) return { printer: p.name, reachable: false, paper: 'unknown', problem: o.problem };
      const out = p.connection === 'network' && p.host.endsWith('.98');
      return { printer: p.name, reachable: true, paper: out ? 'out' : 'ok', problem: out ? 'Out of paper' : null };
    },
  },
  copy_hub_printers: {
    needs: 'unlocked',
    run(ctx) {
      requireManager(ctx);
      if (ctx.state.role !== 'terminal') return ctx.fail('validation', 'This till is not paired with an outlet hub');
      if (ctx.state.network === 'hub-down') return ctx.fail('offline', 'The outlet hub is not reachable');
      const list = demoPrinters(ctx.state).filter((p) => p.name !== 'Grill printer');
      list.push({ name: 'Grill printer', connection: 'network', host: '192.168.1.40', port: 9100, queue: null, profile: structuredClone(PRESETS[0]!), receipt: false });
      lists.set(ctx.state, list);
      return list;
    },
  },
};
