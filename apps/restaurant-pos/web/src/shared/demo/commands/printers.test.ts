import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../backend';
import { PRESETS, type DemoPrinter } from './printers';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));

function printer(over: Partial<DemoPrinter> = {}): DemoPrinter {
  return { name: 'Counter', connection: 'network', host: '10.77.0.2', port: 9100, queue: null, profile: structuredClone(PRESETS[0]!), receipt: true, ...over };
}

describe('the demo printer settings', () => {
  it('starts empty, or with a bill printer with "bill-printer", and stores a list a manager saves', async () => {
    expect(await createDemoBackend('manager').call('printer_settings')).toEqual([]);
    const b = createDemoBackend('manager,bill-printer');
    expect(await b.call('printer_settings')).toMatchObject([{ name: 'Counter printer', receipt: true }]);
    const saved = await b.call('save_printer_settings', { printers: [printer(), printer({ name: 'USB', connection: 'installed', host: '', queue: 'Counter_USB', receipt: false })] });
    expect(saved.map((p) => p.name)).toEqual(['Counter', 'USB']);
    expect(await b.call('printer_settings')).toEqual(saved);
    expect(await b.call('installed_printers')).toEqual(['Counter_USB', 'Office-laser']);
  });

  it('has eight printers that pass its own save checks with "eight-printers"', async () => {
    const b = createDemoBackend('manager,eight-printers');
    const printers = await b.call('printer_settings');
    expect(printers).toHaveLength(8);
    expect(printers.filter((p) => p.receipt)).toHaveLength(1);
    expect(printers.filter((p) => p.connection === 'installed').map((p) => p.queue)).toEqual(['Office-laser']);
    expect(await b.call('save_printer_settings', { printers })).toHaveLength(8);
  });

  it.each<[string, string, DemoPrinter[], { code: string; message: string }]>([
    ['a cashier', 'unlocked', [printer()], { code: 'permission', message: "Only a manager can change this device's settings (needs the Restaurant Manager or System Manager role)" }],
    ['two printers of one name', 'manager', [printer(), printer({ name: ' Counter ', receipt: false })], { code: 'validation', message: 'Every printer needs a name of its own' }],
    ['two bill printers', 'manager', [printer(), printer({ name: 'Bar' })], { code: 'validation', message: 'Only one printer prints bills and receipts' }],
    ['port 0', 'manager', [printer({ port: 0 })], { code: 'validation', message: 'Printer port must be between 1 and 65535' }],
    ['a host with a blank', 'manager', [printer({ host: 'bad host' })], { code: 'validation', message: 'Printer address contains invalid characters' }],
    ['580 dots', 'manager', [printer({ profile: { ...PRESETS[0]!, dots: 580 } })], { code: 'validation', message: 'Printer dots per line must be a multiple of 8 up to 2048' }],
    ['256 columns', 'manager', [printer({ profile: { ...PRESETS[0]!, chars: 256 } })], { code: 'validation', message: 'Printer characters per line must be 1 to 255' }],
    ['a queue beginning with "-"', 'manager', [printer({ connection: 'installed', queue: '-o raw' })], { code: 'validation', message: "The printer's name contains characters that cannot be used" }],
    ['a queue with a shell command', 'manager', [printer({ connection: 'installed', queue: 'Kitchen;$(touch x)' })], { code: 'validation', message: "The printer's name contains characters that cannot be used" }],
    ['no queue', 'manager', [printer({ connection: 'installed', queue: ' ' })], { code: 'validation', message: 'Choose the installed printer' }],
  ])('refuses %s as the core does', async (_what, words, printers, refusal) => {
    expect(await fails(createDemoBackend(words).call('save_printer_settings', { printers }))).toEqual(refusal);
  });

  it('answers the test page and the paper state, ".98" out of paper and ".99" not reachable', async () => {
    const b = createDemoBackend('manager');
    expect(await b.call('test_print', { printer: printer() })).toEqual({ ok: true, unconfirmed: false, printer: 'Counter', problem: null });
    expect(await b.call('printer_paper_status', { printer: printer() })).toMatchObject({ reachable: true, paper: 'ok' });
    expect(await b.call('printer_paper_status', { printer: printer({ host: '10.77.0.98' }) })).toMatchObject({ reachable: true, paper: 'out' });
    expect(await b.call('printer_paper_status', { printer: printer({ host: '10.77.0.99' }) })).toMatchObject({ reachable: false, problem: 'Printer 10.77.0.99:9100 is not reachable: connection refused' });
  });

  it('copies the hub\'s printers on a paired till only', async () => {
    expect((await fails(createDemoBackend('manager').call('copy_hub_printers')))?.message).toBe('This till is not paired with an outlet hub');
    expect(await createDemoBackend('manager,till').call('copy_hub_printers')).toMatchObject([{ name: 'Grill printer' }]);
  });
});
