import { describe, expect, it } from 'vitest';
import type { OutletSnapshot } from '../frame/types';
import { createDemoBackend } from './backend';
import { BIG_MENU_GROUPS, BIG_MENU_ITEMS } from './bigMenu';

describe('the demo menu of the word "big-menu"', () => {
  it('has 2,000 items with their own codes over ten groups, each with an Arabic name and a price, and opens one for editing', async () => {
    const b = createDemoBackend('manager,big-menu');
    const snap = await b.call('outlet_snapshot');
    expect(snap.items).toHaveLength(BIG_MENU_ITEMS);
    expect(new Set(snap.items.map((i) => i.itemCode)).size).toBe(BIG_MENU_ITEMS);
    expect(snap.items.find((i) => i.itemCode === 'KUNAFA')).toBeDefined();
    expect(snap.itemGroups.map((g) => [g.name, g.itemGroupNameAr])).toEqual(BIG_MENU_GROUPS);
    const groups = new Map<string, number>();
    for (const i of snap.items) groups.set(i.itemGroup, (groups.get(i.itemGroup) ?? 0) + 1);
    expect([...groups.keys()].sort()).toEqual(BIG_MENU_GROUPS.map(([g]) => g).sort());
    for (const n of groups.values()) expect(n).toBeGreaterThan(150);
    expect(snap.items.every((i) => i.itemNameAr && /^\d+\.\d{3}$/.test(i.rate ?? ''))).toBe(true);
    expect(await b.call('admin_get_item', { itemCode: 'BM-0042' })).toMatchObject({ itemCode: 'BM-0042', itemName: snap.items.find((i) => i.itemCode === 'BM-0042')!.itemName });
  });

  it('leaves the demo menu of nine dishes without the word', async () => {
    const snap = await createDemoBackend('manager').call('outlet_snapshot');
    expect(snap.items).toHaveLength(9);
    expect(snap.itemGroups.map((g) => g.name)).toEqual(['Drinks', 'Starters', 'Mains', 'Desserts']);
  });
});
