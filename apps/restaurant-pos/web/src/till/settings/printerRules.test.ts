import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  buildDrafts, cardState, changePaper, codepageNumberOk, configsToSave, copiesValid, hubDownLine, kitchenAddressOk, kitchenNames, listProblems,
  newDraft, paperWidths, printingStations, readAddress, readDraft, routesKitchenTickets, serverConfig, setReceipt, writeAddress,
  type KitchenPrinter, type PrinterConfig, type PrinterDraft, type PrinterProfile, type Station,
} from './printerRules';

const P80: PrinterProfile = { paper_mm: 80, dots: 576, chars: 48, codepages: [{ page: 'cp437', number: 0 }, { page: 'cp858', number: 19 }], raster_band_rows: 128, native_qr: true, cut_feed_lines: 4 };
const P58: PrinterProfile = { paper_mm: 58, dots: 384, chars: 32, codepages: [{ page: 'cp437', number: 0 }], raster_band_rows: 128, native_qr: true, cut_feed_lines: 4 };
const PRESETS = [P80, P58];

function draft(over: Partial<PrinterDraft> = {}): PrinterDraft {
  return { key: 'd1', name: 'Counter', connection: 'network', address: '192.168.1.50', queue: '', profile: P80, chars: '48', dots: '576', receipt: false, station: false, ...over };
}

function kp(over: Partial<KitchenPrinter> = {}): KitchenPrinter {
  return { id: 'KP-1', name: 'Kitchen', nameAr: null, active: true, connection: 'network', address: '10.77.0.3:9100', addressRefused: false, paper: '80mm', itemCount: 0, groupCount: 0, lastPrintedAt: null, ...over };
}

const saved = (over: Partial<PrinterConfig> = {}): PrinterConfig => ({ name: 'Bar', connection: 'network', host: '10.77.0.3', port: 9101, queue: null, profile: P58, receipt: false, ...over });

describe('printer addresses', () => {
  it.each([
    ['192.168.1.50', { host: '192.168.1.50', port: 9100 }],
    [' 192.168.1.50:9101 ', { host: '192.168.1.50', port: 9101 }],
    ['printer-1.local:515', { host: 'printer-1.local', port: 515 }],
    ['[fd00::5]:9102', { host: 'fd00::5', port: 9102 }],
    ['fd00::5', { host: 'fd00::5', port: 9100 }],
    ['192.168.1.50:0', null],
    ['192.168.1.50:70000', null],
    ['192.168.1.50:', null],
    ['', null],
    ['bad host', null],
    ['Kitchen;$(touch x)', null],
    ['a'.repeat(254), null],
  ])('%j reads %j', (typed, want) => expect(readAddress(typed)).toEqual(want));

  it.each([
    ['192.168.1.50', 9100, '192.168.1.50'],
    ['192.168.1.50', 9101, '192.168.1.50:9101'],
    ['fd00::5', 9102, '[fd00::5]:9102'],
    ['fd00::5', 9100, 'fd00::5'],
  ])('%s port %i is shown as %s', (host, port, shown) => expect(writeAddress(host, port)).toBe(shown));

  // The core's test of its own rule reads the same cases: the page and the printing road decide alike.
  const shared = JSON.parse(readFileSync(join(__dirname, '../../../../../../lib/restaurant-core/restaurant_core/kitchen/testdata/addresses.json'), 'utf8')) as {
    cases: { host: string; port: number; sends: boolean }[];
  };
  it.each(shared.cases.map((c) => [c.host, c.port, c.sends] as const))('kitchen tickets to %j:%i: %s', (host, port, ok) => expect(kitchenAddressOk(host, port)).toBe(ok));
});

describe('reading a card', () => {
  it.each<[string, Partial<PrinterDraft>, string[]]>([
    ['a good network printer', {}, []],
    ['no name', { name: '  ' }, ['name']],
    ['port 0', { address: '192.168.1.50:0' }, ['address']],
    ['576 dots', { dots: '576' }, []],
    ['580 dots', { dots: '580' }, ['dots']],
    ['2056 dots', { dots: '2056' }, ['dots']],
    ['no dots', { dots: '' }, ['dots']],
    ['0 columns', { chars: '0' }, ['chars']],
    ['256 columns', { chars: '256' }, ['chars']],
    ['a code page 256', { profile: { ...P80, codepages: [{ page: 'cp437', number: 256 }] } }, ['codepages']],
    ['an installed printer without a queue', { connection: 'installed', queue: ' ' }, ['queue']],
    ['a queue beginning with "-"', { connection: 'installed', queue: '-o' }, ['queue']],
    ['a queue with a control character', { connection: 'installed', queue: 'Counter\nUSB' }, ['queue']],
    ['a queue of 257 characters', { connection: 'installed', queue: 'q'.repeat(257) }, ['queue']],
    ['a routed kitchen card by host name', { station: true, kitchenRule: true, address: 'kitchen.local' }, ['kitchenAddress']],
    ['a routed kitchen card at a public address', { station: true, kitchenRule: true, address: '8.8.8.8' }, ['kitchenAddress']],
    ['a routed kitchen card on loopback', { station: true, kitchenRule: true, address: '127.0.0.1:40213' }, ['kitchenAddress']],
    ['a routed kitchen card on the outlet network', { station: true, kitchenRule: true, address: '10.77.0.3:9101' }, []],
    // Without routes a station prints on this device's own printer of its name wherever it is.
    ['an unrouted station card on loopback', { station: true, address: '127.0.0.1:40213' }, []],
    ['an unrouted station card by host name', { station: true, address: 'kitchen.local' }, []],
    ['a kitchen card not set up', { station: true, address: '' }, []],
  ])('%s', (_what, over, problems) => expect(readDraft(draft(over)).problems).toEqual(problems));

  it('saves a host without a port at 9100 and an installed printer by its queue, shown as text', () => {
    expect(readDraft(draft({ address: ' 10.77.0.2 ', receipt: true })).config).toMatchObject({ name: 'Counter', connection: 'network', host: '10.77.0.2', port: 9100, queue: null, receipt: true, profile: { dots: 576, chars: 48 } });
    expect(readDraft(draft({ connection: 'installed', queue: ' Kitchen;$(touch x) ', address: 'ignored' })).config).toMatchObject({ connection: 'installed', host: '', port: 9100, queue: 'Kitchen;$(touch x)' });
    expect(readDraft(draft({ station: true, address: '' })).config).toBeNull();
  });
});

describe('the list of cards', () => {
  const stations: Station[] = [
    { name: 'S-BAR', station_name: 'Bar', printer_name: ' Bar ', print_kot: 1, sort_order: 3 },
    { name: 'S-HOT', station_name: 'Hot', printer_name: 'Kitchen', print_kot: 1, sort_order: 1 },
    { name: 'S-COLD', station_name: 'Cold', printer_name: 'Kitchen', print_kot: 1, sort_order: 2 },
    { name: 'S-KDS', station_name: 'Expo', printer_name: 'Expo', print_kot: 1, kds: 1, sort_order: 4 },
    { name: 'S-OFF', station_name: 'Off', printer_name: 'Off', print_kot: 1, disabled: 1 },
    { name: 'S-NONE', station_name: 'None', printer_name: '', print_kot: 1, sort_order: 5 },
  ];

  it('names the kitchen printers of the printing stations in their order', () => {
    expect(kitchenNames(printingStations(stations, false))).toMatchObject({ names: ['Kitchen', 'Bar'], unnamed: [{ name: 'S-NONE' }] });
    expect(kitchenNames(printingStations(stations, true)).names).toEqual(['Kitchen', 'Bar', 'Expo']);
  });

  it('counts a station without "print_kot" as printing, as the core does', () => {
    const sample: Station[] = [
      { name: 'Hot Kitchen', station_name: 'Hot Kitchen', printer_name: 'Hot Kitchen printer', kds: 1, sort_order: 1 },
      { name: 'Drinks Bar', station_name: 'Drinks Bar', printer_name: 'Drinks Bar printer', print_kot: 0, sort_order: 2 },
    ];
    expect(kitchenNames(printingStations(sample, true)).names).toEqual(['Hot Kitchen printer']);
    expect(kitchenNames(printingStations(sample, false)).names).toEqual([]);
  });

  it('builds the kitchen cards, then the device printers of the server, then the other printers', () => {
    const list = [saved(), saved({ name: 'Counter', host: '10.77.0.2', port: 9100, receipt: true, profile: P80 })];
    const drafts = buildDrafts(list, ['Kitchen', 'Bar'], [kp(), kp({ id: 'KP-2', name: 'Pass', connection: 'device', address: null })], PRESETS);
    expect(drafts.map((d) => [d.name, d.station, d.address])).toEqual([
      ['Kitchen', true, ''],
      ['Bar', true, '10.77.0.3:9101'],
      ['Pass', true, ''],
      ['Counter', false, '10.77.0.2'],
    ]);
  });

  it.each<[string, { printers: KitchenPrinter[]; defaultPrinter: string | null } | null, boolean]>([
    ['no kitchen printers: the stations print on their own printers', { printers: [], defaultPrinter: null }, false],
    ['kitchen printer routes', { printers: [kp()], defaultPrinter: null }, true],
    ['a default kitchen printer alone', { printers: [], defaultPrinter: 'KP-1' }, true],
    ['not known yet', null, false],
  ])('the kitchen address rule on the kitchen cards: %s', (_, kitchen, routed) => {
    expect(routesKitchenTickets(kitchen)).toBe(routed);
    const drafts = buildDrafts([saved({ name: 'Kitchen', host: '127.0.0.1', port: 40213 })], ['Kitchen'], kitchen?.printers ?? [], PRESETS, routesKitchenTickets(kitchen));
    expect(readDraft(drafts[0]!).problems).toEqual(routed ? ['kitchenAddress'] : []);
  });

  it('blocks two cards named alike, and counts a kitchen card without an address as nothing', () => {
    expect(listProblems([draft({ key: 'a', name: 'Bar' }), draft({ key: 'b', name: ' Bar' })])).toEqual(['duplicate']);
    expect(listProblems([draft({ key: 'a', name: 'Bar', station: true, address: '' }), draft({ key: 'b', name: 'Bar' })])).toEqual([]);
    expect(listProblems([draft({ key: 'a', receipt: true }), draft({ key: 'b', name: 'B', receipt: true })])).toEqual(['receipt']);
  });

  it('turns bills and receipts off on the other cards', () => {
    const on = setReceipt([draft({ key: 'a', receipt: true }), draft({ key: 'b', name: 'B' })], 'b', true);
    expect(on.map((d) => d.receipt)).toEqual([false, true]);
    expect(setReceipt(on, 'b', false).map((d) => d.receipt)).toEqual([false, false]);
  });

  it('adds "Printer {n}" with a free name, printing bills when no card does', () => {
    const nameOf = (n: number) => `Printer ${n}`;
    const first = newDraft([draft({ key: 'k', name: 'Kitchen', station: true })], PRESETS, 'n1', nameOf);
    expect(first).toMatchObject({ name: 'Printer 1', connection: 'network', address: '', receipt: true, dots: '576', chars: '48' });
    expect(newDraft([draft({ name: 'Printer 2', receipt: true })], PRESETS, 'n2', nameOf)).toMatchObject({ name: 'Printer 3', receipt: false });
  });

  it('keeps the card\'s code pages and QR switch when the paper changes', () => {
    const own = draft({ profile: { ...P80, codepages: [{ page: 'cp866', number: 17 }], native_qr: false } });
    const changed = changePaper(own, 58, PRESETS);
    expect(changed.profile).toMatchObject({ paper_mm: 58, dots: 384, chars: 32, codepages: [{ page: 'cp866', number: 17 }], native_qr: false });
    expect([changed.dots, changed.chars]).toEqual(['384', '32']);
    expect(changePaper(own, 76, PRESETS).profile).toMatchObject({ paper_mm: 76, dots: 576 });
    expect(paperWidths(draft({ profile: { ...P80, paper_mm: 76 } }), PRESETS)).toEqual([58, 76, 80]);
  });

  it.each([
    [{ kotCopies: 1, receiptCopies: 1 }, true],
    [{ kotCopies: 3, receiptCopies: 2 }, true],
    [{ kotCopies: 4, receiptCopies: 1 }, false],
    [{ kotCopies: 1, receiptCopies: 3 }, false],
    [{ kotCopies: 0, receiptCopies: 1 }, false],
  ])('copies %o: %s', (o, ok) => expect(copiesValid(o)).toBe(ok));

  it.each([['0', true], ['255', true], ['256', false], ['1234', false], ['', false], ['a', false]])('ESC t number %j: %s', (t, ok) => expect(codepageNumberOk(t)).toBe(ok));
});

describe('the server\'s kitchen printers', () => {
  it('uses the server\'s address on its paper, a device\'s own record, and nothing refused', () => {
    expect(serverConfig(kp({ paper: '58mm' }), [], PRESETS)).toMatchObject({ name: 'Kitchen', host: '10.77.0.3', port: 9100, receipt: false, profile: { paper_mm: 58 } });
    expect(serverConfig(kp({ addressRefused: true }), [], PRESETS)).toBeNull();
    expect(serverConfig(kp({ address: null }), [], PRESETS)).toBeNull();
    expect(serverConfig(kp({ name: 'Bar', connection: 'device', address: null }), [saved({ receipt: true })], PRESETS)).toMatchObject({ name: 'Bar', port: 9101, receipt: false });
    // The core's word that it sends no ticket to this device's own printer of the name (its address is refused).
    expect(serverConfig(kp({ name: 'Bar', connection: 'device', address: null, setUpHere: false }), [saved({ host: '127.0.0.1' })], PRESETS)).toBeNull();
  });

  it('a bill-printing card without its own address prints at the server\'s address', () => {
    const out = configsToSave([draft({ name: 'Kitchen', station: true, address: '', receipt: true })], [kp()], [], PRESETS);
    expect(out).toMatchObject([{ name: 'Kitchen', host: '10.77.0.3', receipt: true }]);
  });

  it('states: refused, set up by the server, printed on the bill printer, not set up', () => {
    const kitchenCard = draft({ name: 'Kitchen', station: true, address: '' });
    const barCard = draft({ name: 'Bar', station: true, address: '' });
    expect(cardState(kitchenCard, [kp({ addressRefused: true })], [], PRESETS, null, false)).toEqual({ kind: 'refused' });
    expect(cardState(kitchenCard, [kp()], [], PRESETS, null, false)).toEqual({ kind: 'setUp' });
    expect(cardState(barCard, [kp()], [], PRESETS, 'Counter', true)).toEqual({ kind: 'coveredBy', name: 'Counter' });
    expect(cardState(barCard, [kp()], [], PRESETS, 'Counter', false)).toEqual({ kind: 'notSetUp' });
    expect(cardState(draft(), [kp()], [], PRESETS, null, false)).toBeNull();
  });

  it.each([
    [[], [], false, false, { kind: 'none' }],
    [['Kitchen'], [], true, false, { kind: 'hub' }],
    [['Kitchen', 'Bar'], [saved()], false, false, { kind: 'missing', names: ['Kitchen'] }],
    [['Kitchen', 'Bar'], [saved()], false, true, { kind: 'ok', n: 2 }],
    [['Bar'], [saved()], false, false, { kind: 'ok', n: 1 }],
  ])('the hub-down line of %j', (names, usable, hub, covered, want) => expect(hubDownLine(names, usable, hub, covered)).toEqual(want));
});
