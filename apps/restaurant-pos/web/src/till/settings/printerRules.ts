// The printers page's rules: reading and writing a printer's address, the kitchen printer names
// the printing stations use, building one card per printer, reading a card into the printer
// record the core stores (with the card's problems), the problems of the whole list, the
// server's kitchen printers as usable records, the card's state, a new card, the paper change,
// the copies, the "when the hub is down" line. Pure. The core checks every saved list again.
import type { CodepageSlot, PrinterConfig, PrinterProfile } from '../../shared/contract';
import { settingFlag, stationPrintsTickets } from '../../shared/helpers/flags';
import { kitchenAddressOk } from '../../shared/helpers/kitchenAddress';

export { kitchenAddressOk };

// The printer records as the core stores and answers them.
export type { CodepageSlot, PrinterConfig, PrinterProfile } from '../../shared/contract';

export interface KitchenPrinter {
  id: string;
  name: string;
  nameAr: string | null;
  active: boolean;
  connection: 'network' | 'device' | string;
  address: string | null;
  addressRefused: boolean;
  paper: string;
  setUpHere?: boolean;
  itemCount: number;
  groupCount: number;
  lastPrintedAt: string | null;
}

export interface KitchenPrinters {
  supported: boolean;
  defaultPrinter: string | null;
  printers: KitchenPrinter[];
}

export interface Station {
  name: string;
  station_name?: string | null;
  station_name_ar?: string | null;
  printer_name?: string | null;
  print_kot?: unknown;
  kds?: unknown;
  disabled?: unknown;
  sort_order?: unknown;
  second_language?: string | null;
}

/** One card of the page. */
export interface PrinterDraft {
  key: string;
  name: string;
  connection: 'network' | 'installed';
  /** The host, optionally followed by a colon and the port. */
  address: string;
  queue: string;
  profile: PrinterProfile;
  /** The typed columns and dots: an empty field is no number. */
  chars: string;
  dots: string;
  receipt: boolean;
  /** The card belongs to a kitchen printer name. */
  station: boolean;
  /**
   * The outlet routes kitchen tickets to kitchen printers (it has printer routes or a default
   * kitchen printer): the core then sends a kitchen card's tickets only to an address of the
   * outlet's network (`kitchenAddressOk`). Without routes a station prints on this device's own
   * printer of its name wherever that is, and the card is checked as any other.
   */
  kitchenRule?: boolean;
}

export type CardProblem = 'name' | 'queue' | 'address' | 'kitchenAddress' | 'dots' | 'chars' | 'codepages';
export type ListProblem = 'duplicate' | 'receipt';

export const DEFAULT_PORT = 9100;
export const MAX_DOTS = 2048;
export const KOT_COPIES = 3;
export const RECEIPT_COPIES = 2;


// ---------------------------------------------------------------------------------------------
// Addresses

const HOST = /^[A-Za-z0-9.\-:_]{1,253}$/;

function port(text: string | undefined): number | null {
  if (text === undefined) return DEFAULT_PORT;
  if (!/^\d{1,5}$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= 65535 ? n : null;
}

/** An address typed on a card: "[v6]:port", a bare IPv6 host, or "host" with an optional ":port". */
export function readAddress(typed: string): { host: string; port: number } | null {
  const t = typed.trim();
  let host: string;
  let p: number | null;
  const bracket = /^\[([^\]]*)\](?::(.*))?$/.exec(t);
  if (bracket) {
    host = bracket[1]!;
    p = port(bracket[2]);
  } else if ((t.match(/:/g) ?? []).length >= 2) {
    host = t;
    p = DEFAULT_PORT;
  } else {
    const at = t.indexOf(':');
    host = at < 0 ? t : t.slice(0, at);
    p = port(at < 0 ? undefined : t.slice(at + 1));
  }
  if (p === null || !HOST.test(host)) return null;
  return { host, port: p };
}

/** A saved address as a card shows it: the host alone on port 9100, else host, ":" and port. */
export function writeAddress(host: string, p: number): string {
  if (p === DEFAULT_PORT) return host;
  return host.includes(':') ? `[${host}]:${p}` : `${host}:${p}`;
}


// ---------------------------------------------------------------------------------------------
// Stations and kitchen printer names

/** Enabled stations that print tickets (with a kitchen display only when those print too), by sort order then name. */
export function printingStations(stations: readonly Station[], kotWithKds: boolean): Station[] {
  return stations
    .filter((s) => !settingFlag(s.disabled, false) && stationPrintsTickets(s as unknown as Record<string, unknown>, kotWithKds))
    .slice()
    .sort((a, b) => Number(a.sort_order ?? 0) - Number(b.sort_order ?? 0) || a.name.localeCompare(b.name));
}

/** The kitchen printer names of the printing stations, in their order; stations without one are "unnamed". */
export function kitchenNames(stations: readonly Station[]): { names: string[]; unnamed: Station[] } {
  const names: string[] = [];
  const unnamed: Station[] = [];
  for (const s of stations) {
    const n = (s.printer_name ?? '').trim();
    if (n === '') unnamed.push(s);
    else if (!names.includes(n)) names.push(n);
  }
  return { names, unnamed };
}

// ---------------------------------------------------------------------------------------------
// Cards

function copyProfile(p: PrinterProfile): PrinterProfile {
  return { ...p, codepages: p.codepages.map((c) => ({ ...c })) };
}

function draftOf(key: string, config: PrinterConfig, station: boolean): PrinterDraft {
  return {
    key, name: config.name, connection: config.connection,
    address: config.connection === 'network' && config.host !== '' ? writeAddress(config.host, config.port) : '',
    queue: config.queue ?? '', profile: copyProfile(config.profile), chars: String(config.profile.chars), dots: String(config.profile.dots),
    receipt: config.receipt, station,
  };
}

function emptyDraft(key: string, name: string, preset: PrinterProfile, station: boolean, receipt = false): PrinterDraft {
  return {
    key, name, connection: 'network', address: '', queue: '', profile: copyProfile(preset), chars: String(preset.chars), dots: String(preset.dots),
    receipt, station,
  };
}

/** Whether the outlet routes kitchen tickets to kitchen printers, as the core decides it: it has printer routes or a default kitchen printer. */
export function routesKitchenTickets(kitchen: Pick<KitchenPrinters, 'printers' | 'defaultPrinter'> | null | undefined): boolean {
  return !!kitchen && (kitchen.printers.length > 0 || (kitchen.defaultPrinter ?? null) !== null);
}

/**
 * The cards: one per kitchen printer name, then the server's "device" printers not listed, then
 * the other saved printers. `routed` (`routesKitchenTickets`) puts the kitchen address rule on
 * the kitchen cards.
 */
export function buildDrafts(saved: readonly PrinterConfig[], names: readonly string[], kitchen: readonly KitchenPrinter[], presets: readonly PrinterProfile[], routed = false): PrinterDraft[] {
  const preset = presets[0]!;
  const out: PrinterDraft[] = [];
  const used = new Set<string>();
  const stationCard = (name: string) => {
    const own = saved.find((p) => p.name.trim() === name);
    if (own) used.add(own.name);
    const card = own ? draftOf(`k:${name}`, own, true) : emptyDraft(`k:${name}`, name, preset, true);
    out.push(routed ? { ...card, kitchenRule: true } : card);
  };
  for (const n of names) stationCard(n);
  for (const kp of kitchen) if (kp.connection === 'device' && !out.some((d) => d.name === kp.name.trim())) stationCard(kp.name.trim());
  saved.forEach((p, i) => {
    if (!used.has(p.name)) out.push(draftOf(`p:${i}`, p, false));
  });
  return out;
}

/** A card is set up when its queue (installed) or address (network) is not blank. */
export function isSetUp(d: PrinterDraft): boolean {
  return (d.connection === 'installed' ? d.queue : d.address).trim() !== '';
}

function whole(text: string): number | null {
  return /^\d+$/.test(text.trim()) ? Number(text.trim()) : null;
}

function queueOk(queue: string): boolean {
  const q = queue.trim();
  // eslint-disable-next-line no-control-regex
  return q.length >= 1 && [...q].length <= 256 && !q.startsWith('-') && !/[\u0000-\u001f\u007f-\u009f]/.test(q);
}

/**
 * The printer record of a card and its problems. A kitchen card that is not set up gives
 * neither. A kitchen card under the kitchen address rule (`kitchenRule`) on the network also
 * needs an address the core sends tickets to.
 */
export function readDraft(d: PrinterDraft): { config: PrinterConfig | null; problems: CardProblem[] } {
  if (d.station && !isSetUp(d)) return { config: null, problems: [] };
  const problems: CardProblem[] = [];
  const name = d.name.trim();
  if (name === '') problems.push('name');
  let host = '';
  let p = DEFAULT_PORT;
  if (d.connection === 'installed') {
    if (!queueOk(d.queue)) problems.push('queue');
  } else {
    const a = readAddress(d.address);
    if (!a) problems.push('address');
    else {
      host = a.host;
      p = a.port;
      if (d.station && d.kitchenRule === true && !kitchenAddressOk(host, p)) problems.push('kitchenAddress');
    }
  }
  const dots = whole(d.dots);
  if (dots === null || dots <= 0 || dots % 8 !== 0 || dots > MAX_DOTS) problems.push('dots');
  const chars = whole(d.chars);
  if (chars === null || chars < 1 || chars > 255) problems.push('chars');
  if (d.profile.codepages.some((c) => !Number.isInteger(c.number) || c.number < 0 || c.number > 255)) problems.push('codepages');
  if (problems.length > 0) return { config: null, problems };
  return {
    config: {
      name, connection: d.connection, host: d.connection === 'installed' ? '' : host, port: d.connection === 'installed' ? DEFAULT_PORT : p,
      queue: d.connection === 'installed' ? d.queue.trim() : null, profile: { ...copyProfile(d.profile), dots: dots!, chars: chars! }, receipt: d.receipt,
    },
    problems,
  };
}

/**
 * A kitchen printer of the server as a usable record: a device's own saved one (when the core
 * says it is set up here, that is, it sends tickets to it), or the server's address; none when
 * refused.
 */
export function serverConfig(kp: KitchenPrinter, saved: readonly PrinterConfig[], presets: readonly PrinterProfile[]): PrinterConfig | null {
  if (kp.connection === 'device') {
    const own = saved.find((p) => p.name.trim() === kp.name.trim());
    return own && kp.setUpHere !== false ? { ...own, receipt: false } : null;
  }
  if (!kp.address || kp.addressRefused) return null;
  const a = readAddress(kp.address);
  if (!a) return null;
  const mm = kp.paper === '58mm' ? 58 : 80;
  const preset = presets.find((p) => p.paper_mm === mm) ?? presets[0]!;
  return { name: kp.name.trim(), connection: 'network', host: a.host, port: a.port, queue: null, profile: copyProfile(preset), receipt: false };
}

/** The server's network kitchen printer of a card's name, when there is one. */
export function serverPrinterOf(d: PrinterDraft, kitchen: readonly KitchenPrinter[]): KitchenPrinter | null {
  return kitchen.find((k) => k.connection === 'network' && k.name.trim() === d.name.trim()) ?? null;
}

/** The records to save: each card's own, or for a bill-printing card without one the server's address of its name. */
export function configsToSave(drafts: readonly PrinterDraft[], kitchen: readonly KitchenPrinter[], saved: readonly PrinterConfig[], presets: readonly PrinterProfile[]): PrinterConfig[] {
  const out: PrinterConfig[] = [];
  for (const d of drafts) {
    const own = readDraft(d).config;
    if (own) out.push(own);
    else if (d.receipt) {
      const kp = serverPrinterOf(d, kitchen);
      const server = kp ? serverConfig(kp, saved, presets) : null;
      if (server) out.push({ ...server, receipt: true });
    }
  }
  return out;
}

/** Two equal trimmed names, or more than one printer of bills and receipts, among the cards that count. */
export function listProblems(drafts: readonly PrinterDraft[]): ListProblem[] {
  const counted = drafts.filter((d) => !d.station || isSetUp(d));
  const names = counted.map((d) => d.name.trim());
  const problems: ListProblem[] = [];
  if (new Set(names).size !== names.length) problems.push('duplicate');
  if (drafts.filter((d) => d.receipt).length > 1) problems.push('receipt');
  return problems;
}

/** Turning "Prints bills and receipts" on one card turns it off on every other card. */
export function setReceipt(drafts: readonly PrinterDraft[], key: string, on: boolean): PrinterDraft[] {
  return drafts.map((d) => (d.key === key ? { ...d, receipt: on } : on ? { ...d, receipt: false } : d));
}

/** A new card "Printer {n}": on the network, the default profile, printing bills when no card does. */
export function newDraft(drafts: readonly PrinterDraft[], presets: readonly PrinterProfile[], key: string, nameOf: (n: number) => string): PrinterDraft {
  let n = drafts.filter((d) => !d.station).length + 1;
  const taken = new Set(drafts.map((d) => d.name.trim()));
  while (taken.has(nameOf(n))) n += 1;
  return emptyDraft(key, nameOf(n), presets[0]!, false, !drafts.some((d) => d.receipt));
}

/** A paper width chosen: the preset of that width, keeping the card's code pages and QR switch. */
export function changePaper(d: PrinterDraft, mm: number, presets: readonly PrinterProfile[]): PrinterDraft {
  const preset = presets.find((p) => p.paper_mm === mm);
  if (!preset) return { ...d, profile: { ...d.profile, paper_mm: mm } };
  const profile = { ...copyProfile(preset), codepages: d.profile.codepages.map((c) => ({ ...c })), native_qr: d.profile.native_qr };
  return { ...d, profile, chars: String(profile.chars), dots: String(profile.dots) };
}

/** The paper widths to choose from: the presets' and the card's own, ascending. */
export function paperWidths(d: PrinterDraft, presets: readonly PrinterProfile[]): number[] {
  return [...new Set([...presets.map((p) => p.paper_mm), d.profile.paper_mm])].sort((a, b) => a - b);
}

/** The copies of the print options are in range. */
export function copiesValid(o: { kotCopies: number; receiptCopies: number }): boolean {
  return Number.isInteger(o.kotCopies) && o.kotCopies >= 1 && o.kotCopies <= KOT_COPIES && Number.isInteger(o.receiptCopies) && o.receiptCopies >= 1 && o.receiptCopies <= RECEIPT_COPIES;
}

/** An "ESC t" number being typed: 1 to 3 digits, not above 255. */
export function codepageNumberOk(text: string): boolean {
  return /^\d{1,3}$/.test(text) && Number(text) <= 255;
}

export type CardState = { kind: 'refused' } | { kind: 'setUp' } | { kind: 'coveredBy'; name: string } | { kind: 'notSetUp' } | null;

/** The state chip of a card: the server's address refused, set up, printed on the bill printer, or not set up. */
export function cardState(
  d: PrinterDraft, kitchen: readonly KitchenPrinter[], saved: readonly PrinterConfig[], presets: readonly PrinterProfile[], billPrinter: string | null, kotOnBill: boolean,
): CardState {
  const kp = serverPrinterOf(d, kitchen);
  if (kp?.addressRefused) return { kind: 'refused' };
  if (!d.station) return null;
  if (isSetUp(d) || (kp && serverConfig(kp, saved, presets))) return { kind: 'setUp' };
  if (kotOnBill && billPrinter !== null) return { kind: 'coveredBy', name: billPrinter };
  return { kind: 'notSetUp' };
}

/** The card printing bills and receipts with a record of its own (or the server's), by name. */
export function billPrinterName(drafts: readonly PrinterDraft[], kitchen: readonly KitchenPrinter[], saved: readonly PrinterConfig[], presets: readonly PrinterProfile[]): string | null {
  const d = drafts.find((x) => x.receipt);
  if (!d) return null;
  return configsToSave([d], kitchen, saved, presets).length > 0 ? d.name.trim() : null;
}

export type HubDownLine = { kind: 'none' } | { kind: 'hub' } | { kind: 'missing'; names: string[] } | { kind: 'ok'; n: number };

/** The "when the outlet hub is down" line. */
export function hubDownLine(names: readonly string[], usable: readonly PrinterConfig[], isHub: boolean, coveredByBill: boolean): HubDownLine {
  if (names.length === 0) return { kind: 'none' };
  if (isHub) return { kind: 'hub' };
  const have = new Set(usable.map((p) => p.name.trim()));
  const missing = names.filter((n) => !have.has(n));
  if (missing.length > 0 && !coveredByBill) return { kind: 'missing', names: missing };
  return { kind: 'ok', n: names.length };
}
