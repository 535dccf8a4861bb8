import { describe, expect, it } from 'vitest';
import { createDemoBackend } from '../backend';

const fails = (p: Promise<unknown>) => p.then(() => null, (e: { code: string; message: string }) => ({ code: e.code, message: e.message }));
function b64(bytes: number[] | Uint8Array): string {
  const all = Uint8Array.from(bytes);
  let text = '';
  for (let i = 0; i < all.length; i += 8192) text += String.fromCharCode(...all.subarray(i, i + 8192));
  return btoa(text);
}
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==';
const JPEG = b64([0xff, 0xd8, 0xff, 0xe0, 0, 16]);

async function granted(words: string) {
  const b = createDemoBackend(`unlocked,${words}`);
  await b.call('admin_unlock', { user: 'amal@demo.tavelo', pin: '1111' });
  return b;
}

interface Picture {
  itemCode: string;
  image: string | null;
  dataUrl: string | null;
}

describe('the demo item pictures', () => {
  it('stores a picture, lists it in item_images with a new version, and removes it', async () => {
    const b = await granted('');
    const saved = await b.call('admin_save_item_image', { input: { itemCode: 'HUMMUS', fileName: 'HUMMUS.jpg', data: JPEG } });
    expect(saved).toEqual({ itemCode: 'HUMMUS', image: '/files/HUMMUS-1.jpg', dataUrl: `data:image/jpeg;base64,${JPEG}` });
    expect(await b.call('admin_item_image', { itemCode: 'HUMMUS' })).toEqual(saved);
    const snap = await b.call('outlet_snapshot');
    expect(snap.items.find((i) => i.itemCode === 'HUMMUS')?.imageVersion).toBe('1');
    const listed = await b.call('item_images');
    expect(listed.find((i) => i.itemCode === 'HUMMUS')?.dataUrl).toBe(saved.dataUrl);

    expect(await b.call('admin_save_item_image', { input: { itemCode: 'KUNAFA', data: null } })).toEqual({ itemCode: 'KUNAFA', image: null, dataUrl: null });
    expect((await b.call('item_images')).some((i) => i.itemCode === 'KUNAFA')).toBe(false);
  });

  it.each([
    ['a GIF named .png', { itemCode: 'HUMMUS', fileName: 'x.png', data: 'R0lGODlhAQABAAAAACw=' }, 'validation', 'Choose a PNG or JPEG picture'],
    ['text that is not Base64', { itemCode: 'HUMMUS', data: 'not base64!' }, 'validation', 'The picture could not be read'],
    ['1,048,577 bytes, before the type', { itemCode: 'HUMMUS', data: b64(new Uint8Array(1_048_577)) }, 'validation', 'The picture is too big (1 MB at most)'],
    ['no item', { itemCode: ' ', data: JPEG }, 'validation', 'Choose the item'],
    ['an unknown item', { itemCode: 'NOPE', data: PNG }, 'not_found', 'Item NOPE not found'],
  ])('refuses %s', async (_, input, code, message) => {
    const b = await granted('');
    expect(await fails(b.call('admin_save_item_image', { input }))).toEqual({ code, message });
  });

  it('keeps a picture of exactly 1 MiB', async () => {
    const bytes = new Uint8Array(1_048_576);
    bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const b = await granted('');
    const saved = await b.call('admin_save_item_image', { input: { itemCode: 'HUMMUS', data: b64(bytes) } });
    expect(saved.image).toBe('/files/HUMMUS-1.png');
    // Over 512 KiB the thumbnail is a small picture of its own.
    expect(saved.dataUrl?.length).toBeLessThan(200);
  });

  it.each([
    ['manager', { code: 'permission', message: "A manager's PIN is needed to change outlet settings" }],
    ['manager,internet-down', { code: 'permission', message: "A manager's PIN is needed to change outlet settings" }],
  ])('without a PIN held (%s) the server is not asked', async (words, failure) => {
    const b = createDemoBackend(words);
    expect(await fails(b.call('admin_item_image', { itemCode: 'KUNAFA' }))).toEqual(failure);
  });

  it.each([
    ['internet-down', { code: 'offline', message: 'Needs internet: outlet settings are changed on the server, which cannot be reached now' }],
    ['till', { code: 'validation', message: 'Change outlet settings on the main till' }],
  ])('with %s a picture is refused', async (words, failure) => {
    const b = await granted(words);
    expect(await fails(b.call('admin_save_item_image', { input: { itemCode: 'KUNAFA', data: JPEG } }))).toEqual(failure);
  });
});

describe('the demo item sizes', () => {
  const size = (name: string, price: string, isDefault = false) => ({ name, nameAr: null, price, isDefault });

  it('answers each size difference at the currency precision', async () => {
    const b = createDemoBackend('manager,sizes');
    expect(await b.call('size_options', { sizes: [size('Small', '1.5'), size(' Regular ', '2', true), size('Large', '2.75')], defaultPrice: '2.000' })).toEqual([
      { name: 'Small', nameAr: null, priceDelta: '-0.500', isDefault: false },
      { name: 'Regular', nameAr: null, priceDelta: '0.000', isDefault: true },
      { name: 'Large', nameAr: null, priceDelta: '0.750', isDefault: false },
    ]);
  });

  it.each([
    [[size('Small', '2', true)], 'An item with sizes has 2 to 6 sizes'],
    [Array.from({ length: 7 }, (_, i) => size(`S${i}`, '2', i === 0)), 'An item has at most 6 sizes'],
    [[size('Small', '1'), size(' ', '2', true)], "Enter each size's name"],
    [[size('Small', '1'), size(' SMALL ', '2', true)], 'Two sizes have the same name'],
    [[size('Small', '1'), size('Large', '2')], 'Choose one default size'],
    [[size('Small', '1.0005'), size('Large', '2', true)], "A size's price is not a price in this currency"],
    [[size('Small', '-1'), size('Large', '2', true)], "A size's price cannot be below zero"],
    [[size('Small', '1'), size('Large', '3', true)], "The default size's price is the item's default price"],
  ])('refuses %j', async (sizes, message) => {
    const b = createDemoBackend('manager,sizes');
    expect(await fails(b.call('size_options', { sizes, defaultPrice: '2' }))).toEqual({ code: 'validation', message });
  });

  it('saves sizes, answers them when the item opens and sells them as a size group', async () => {
    const b = createDemoBackend('manager,sizes');
    const input = {
      itemCode: 'KUNAFA', itemName: 'Kunafa', itemGroup: 'Desserts', uom: 'Nos', disabled: false,
      prices: { default: '2', dineIn: null, takeaway: '1.9', delivery: null, providers: { Talabat: '2.4' } },
      sizes: [size('Small', '1.5'), size('Regular', '2', true), size('Large', '2.75')],
    };
    await b.call('admin_save_item', { input });
    const item = await b.call('admin_get_item', { itemCode: 'KUNAFA' });
    expect(item.prices.takeaway).toBe('1.9');
    expect(item.prices.providers.Talabat).toBe('2.4');
    expect(item.sizes.map((z) => [z.name, z.priceDelta])).toEqual([['Small', '-0.500'], ['Regular', '0.000'], ['Large', '0.750']]);
    const snap = await b.call('outlet_snapshot');
    expect(snap.itemModifiers.find((m) => m.item_code === 'KUNAFA')?.modifier_groups).toContain(item.sizeGroup);
    expect((snap.modifierGroups.find((g) => g.name === item.sizeGroup)?.options as { price_delta: string }[] | undefined)?.map((o) => o.price_delta)).toEqual(['-0.500', '0.000', '0.750']);
    await b.call('admin_save_item', { input: { ...input, sizes: [] } });
    expect((await b.call('admin_get_item', { itemCode: 'KUNAFA' })).sizes).toEqual([]);
  });

  it('refuses sizes without the feature, and a company-wide price unless editable', async () => {
    const base = { itemCode: 'KUNAFA', itemName: 'Kunafa', itemGroup: 'Desserts', uom: 'Nos', prices: { default: '2', providers: {} } };
    const plain = createDemoBackend('manager');
    expect(await fails(plain.call('admin_save_item', { input: { ...base, sizes: [size('A', '2', true), size('B', '3')] } }))).toEqual({
      code: 'validation',
      message: 'Update tavelo_restaurant on ERPNext to add sizes from the till',
    });
    const shared = createDemoBackend('manager,shared-provider');
    expect(await fails(shared.call('admin_save_item', { input: { ...base, prices: { default: '2', providers: { Talabat: '2.5' } } } }))).toEqual({
      code: 'validation',
      message: 'Talabat is shared by the company: only a System Manager changes its prices',
    });
    expect(await shared.call('admin_save_item', { input: base })).toEqual({ itemCode: 'KUNAFA' });
    const editable = createDemoBackend('manager,shared-provider,shared-editable');
    expect(await editable.call('admin_save_item', { input: { ...base, prices: { default: '2', providers: { Talabat: '2.5' } } } })).toEqual({ itemCode: 'KUNAFA' });
  });
});
