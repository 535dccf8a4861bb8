import { describe, expect, it } from 'vitest';
import type { AdminItemInput, AdminTableInput } from '../../contract';
import { createDemoBackend } from '../backend';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));

interface Access {
  granted: boolean;
  pinKept: boolean;
  manager: { user: string } | null;
}

describe('the demo outlet editor', () => {
  it('needs a manager: a grant for the cashier, or a signed-in manager', async () => {
    const b = createDemoBackend('unlocked');
    expect(await b.call('admin_access')).toMatchObject({ granted: false, manager: null, pinKept: false });
    expect(await fails(b.call('admin_providers'))).toEqual({ code: 'permission', message: "A manager's PIN is needed to change outlet settings" });
    expect(await fails(b.call('admin_unlock', { user: 'amal@demo.tavelo', pin: '' }))).toEqual({
      code: 'validation',
      message: 'Choose a manager and enter the PIN',
    });
    expect(await fails(b.call('admin_unlock', { user: 'amal@demo.tavelo', pin: '9999' }))).toEqual({ code: 'auth', message: 'Wrong PIN' });
    expect(await b.call('admin_unlock', { user: 'amal@demo.tavelo', pin: '1111' })).toMatchObject({ granted: true, pinKept: true });
    const m = createDemoBackend('manager');
    expect(await m.call('admin_access')).toMatchObject({ granted: true, pinKept: false });
  });

  it('saves tables as the core checks them', async () => {
    const b = createDemoBackend('manager');
    expect(await b.call('admin_save_table', { input: { tableLabel: ' Patio 1 ', floor: 'Terrace', seats: 4 } })).toEqual({ name: 'T-D1-1' });
    const cases: [AdminTableInput, string][] = [
      [{ tableLabel: 'patio 1', floor: 'Terrace', seats: 4 }, 'Another table of this outlet is called patio 1'],
      [{ tableLabel: 'P2', floor: 'Terrace', seats: 0 }, 'Seats must be 1 to 99'],
      [{ tableLabel: 'P2', floor: 'Terrace', seats: 100 }, 'Seats must be 1 to 99'],
      [{ tableLabel: 'P2', floor: 'Roof', seats: 2 }, 'Floor Roof is not a floor of this outlet'],
      [{ tableLabel: 'P2', floor: 'Terrace', section: 'Window', seats: 2 }, 'Section Window is not on floor Terrace'],
      [{ name: 'Table 1', tableLabel: 'P2', floor: 'Terrace', seats: 2 }, 'Table Table 1 not found'],
    ];
    for (const [input, message] of cases) expect((await fails(b.call('admin_save_table', { input })))?.message).toBe(message);
    expect(await b.call('admin_save_table', { input: { name: 'T1', tableLabel: 'T1', floor: 'Ground', seats: 6 } })).toEqual({ name: 'T1' });
    const snap = await b.call('outlet_snapshot');
    expect(snap.tables.find((t) => t.name === 'T1')?.seats).toBe(6);
    expect(snap.tables.some((t) => t.name === 'T-D1-1')).toBe(true);
  });

  it('saves and lists providers', async () => {
    const b = createDemoBackend('manager');
    expect(await b.call('admin_save_provider', { input: { providerName: 'Swift', commissionPercent: '12.50' } })).toEqual({ name: 'Swift' });
    expect(await b.call('admin_save_provider', { input: { name: 'Talabat', providerName: 'Talabat', commissionType: 'fixed', commissionAmount: '5' } })).toEqual({
      name: 'Talabat',
    });
    expect((await fails(b.call('admin_save_provider', { input: { providerName: 'swift' } })))?.message).toBe('Another service provider is called swift');
    expect((await fails(b.call('admin_save_provider', { input: { providerName: 'Go', commissionPercent: '12.505' } })))?.message).toBe(
      'The commission has at most 2 decimals',
    );
    const listed = await b.call('admin_providers');
    expect(listed.map((p) => [p.name, p.commissionType, p.commissionPercent, p.sortOrder])).toEqual([
      ['Talabat', 'fixed', '0', 1],
      ['Swift', 'percent', '12.5', 2],
    ]);
  });
});

describe('the demo item editor', () => {
  it('reads an item and saves it as the core checks it', async () => {
    const b = createDemoBackend('manager');
    const item = await b.call('admin_get_item', { itemCode: 'KUNAFA' });
    expect(item.itemName).toBe('Kunafa');
    expect((await fails(b.call('admin_get_item', { itemCode: 'NOPE' })))?.message).toBe('Item NOPE not found');
    const base = { itemCode: 'KUNAFA', itemName: 'Kunafa', itemGroup: 'Desserts', uom: 'Nos' };
    const cases: [AdminItemInput, string][] = [
      [{ ...base, prices: { default: '1e3' } }, 'Default price: 1e3 is not a price'],
      [{ ...base, prices: { default: '-1' } }, 'Default price: a price is 0 or more'],
      [{ ...base, itemCode: 'A B', prices: { default: '1' } }, 'Item A B cannot be changed from the till (its code); change it in ERPNext'],
      [{ ...base, prices: { default: '1' }, sizes: [{ name: 'S', price: '1', isDefault: true }] }, 'Update tavelo_restaurant on ERPNext to add sizes from the till'],
    ];
    for (const [input, message] of cases) expect((await fails(b.call('admin_save_item', { input })))?.message).toBe(message);
    const decimals = await fails(b.call('admin_save_item', { input: { ...base, prices: { default: '1', takeaway: '1.0005' } } }));
    expect(decimals?.message).toMatch(/^Takeaway price: a price has at most [0-9] decimals$/);
    expect(await b.call('admin_save_item', { input: { ...base, itemNameAr: 'كنافة نابلسية', prices: { default: ' 12.5 ' } } })).toEqual({
      itemCode: 'KUNAFA',
    });
    const snap = await b.call('outlet_snapshot');
    expect(snap.items.find((i) => i.itemCode === 'KUNAFA')).toMatchObject({ rate: '12.5', itemNameAr: 'كنافة نابلسية' });
  });

  // As the core keeps an item's sizes: one group "SIZE-" + code named from the item's names in
  // both languages (none in Arabic without an Arabic name), listed first among the item's groups.
  it.each([
    ['with its Arabic name', 'حمص', 'حمص · الحجم'],
    ['without an Arabic name', null, null],
  ])('sells the sizes of an item saved %s in a group named after it', async (_what, itemNameAr, groupNameAr) => {
    const b = createDemoBackend('manager,sizes');
    const sizes = [
      { name: 'Regular', nameAr: 'عادي', price: '1.500', isDefault: true },
      { name: 'Large', nameAr: null, price: '2.000', isDefault: false },
    ];
    const input = { itemCode: 'HUMMUS', itemName: 'Hummus', itemNameAr, itemGroup: 'Starters', uom: 'Nos', prices: { default: '1.500' }, sizes };
    await b.call('admin_save_item', { input });
    const snap = await b.call('outlet_snapshot');
    const group = snap.modifierGroups.find((g) => g.name === 'SIZE-HUMMUS');
    expect(group).toMatchObject({ group_name: 'Hummus · Size', group_name_ar: groupNameAr, min: 1, max: 1, required: 1 });
    const options = (group?.options ?? []) as { id: string; name: string; name_ar: string | null; is_default: number }[];
    expect(options.map((o) => [o.id, o.name, o.name_ar, o.is_default])).toEqual([
      ['SIZE-HUMMUS-1', 'Regular', 'عادي', 1],
      ['SIZE-HUMMUS-2', 'Large', null, 0],
    ]);
    expect((snap.itemModifiers.find((m) => m.item_code === 'HUMMUS')?.modifier_groups as string[] | undefined)?.[0]).toBe('SIZE-HUMMUS');
    expect((await b.call('admin_get_item', { itemCode: 'HUMMUS' })).sizeGroup).toBe('SIZE-HUMMUS');
    await b.call('admin_save_item', { input: { ...input, sizes: [] } });
    const after = await b.call('outlet_snapshot');
    expect(after.modifierGroups.some((g) => g.name === 'SIZE-HUMMUS')).toBe(false);
    expect((after.itemModifiers.find((m) => m.item_code === 'HUMMUS')?.modifier_groups as string[] | undefined) ?? []).not.toContain('SIZE-HUMMUS');
  });
});
