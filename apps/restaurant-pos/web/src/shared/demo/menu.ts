// The demo menu's modifiers, sizes, short codes, courses, kitchen routing and pictures. With
// "sizes" the drinks come in sizes (a required one-of group with price steps); with
// "no-pictures" no dish has a picture. Names and prices are made up for the demo.
import type { MasterRecord, MenuItem } from '../frame/types';
import { mul, roundTo } from '../helpers/decimal';
import type { Scenario } from './scenario';

const option = (id: string, name: string, nameAr: string, priceDelta: string, isDefault = false) => ({
  id, name, name_ar: nameAr, price_delta: priceDelta, item_code: null, is_default: isDefault ? 1 : 0, disabled: 0,
});

/** The modifier groups, their prices scaled like the menu's. */
export function demoModifierGroups(s: Scenario, factor: string, precision: number): MasterRecord[] {
  const p = (v: string) => roundTo(mul(v, factor), precision);
  const groups: MasterRecord[] = [
    {
      name: 'Spice level', group_name: 'Spice level', group_name_ar: 'درجة الحرارة', min: 0, max: 1, required: 1, disabled: 0,
      options: [option('spice-mild', 'Mild', 'خفيف', '0', true), option('spice-medium', 'Medium', 'وسط', '0'), option('spice-hot', 'Hot', 'حار', '0')],
    },
    {
      name: 'Extras', group_name: 'Extras', group_name_ar: 'إضافات', min: 0, max: 2, required: 0, disabled: 0,
      options: [
        option('extra-rice', 'Extra rice', 'أرز إضافي', p('0.500')),
        option('extra-garlic', 'Garlic sauce', 'صوص ثوم', p('0.200')),
        option('extra-salad', 'Side salad', 'سلطة جانبية', p('0.400')),
      ],
    },
    {
      name: 'Sugar', group_name: 'Sugar', group_name_ar: 'السكر', min: 1, max: 1, required: 1, disabled: 0,
      options: [option('sugar-none', 'No sugar', 'بدون سكر', '0'), option('sugar-little', 'Little sugar', 'سكر قليل', '0', true), option('sugar-sweet', 'Sweet', 'حلو', '0')],
    },
  ];
  if (s.has('sizes')) {
    groups.push({
      name: 'Size', group_name: 'Size', group_name_ar: 'الحجم', min: 1, max: 1, required: 1, disabled: 0,
      options: [option('size-s', 'Small', 'صغير', '0', true), option('size-m', 'Medium', 'وسط', p('0.200')), option('size-l', 'Large', 'كبير', p('0.400'))],
    });
  }
  return groups;
}

const COURSE_OF_GROUP: Record<string, string> = { Drinks: 'drink', Starters: 'starter', Mains: 'main', Desserts: 'dessert' };

const LINKS: Record<string, string[]> = {
  'CHICKEN-MANDI': ['Spice level', 'Extras'],
  'LAMB-KABSA': ['Extras'],
  'GRILLED-HAMMOUR': ['Spice level'],
  'CHAI-KARAK': ['Sugar'],
  HUMMUS: ['Extras'],
};

/** Per dish: its groups and the course it starts in. */
export function demoItemModifiers(s: Scenario, items: readonly MenuItem[]): Record<string, unknown>[] {
  return items.map((i) => {
    const groups = [...(LINKS[i.itemCode] ?? [])];
    if (s.has('sizes') && i.itemGroup === 'Drinks' && i.itemCode !== 'WATER') groups.push('Size');
    return { item_code: i.itemCode, modifier_groups: groups, default_course: COURSE_OF_GROUP[i.itemGroup] ?? null };
  });
}

/** The short codes typed at the till. */
export const DEMO_CODES: Record<string, string> = {
  'CHAI-KARAK': '101', 'LIME-MINT': '102', WATER: '103', HUMMUS: '201', 'LENTIL-SOUP': '202',
  'CHICKEN-MANDI': '301', 'LAMB-KABSA': '302', 'GRILLED-HAMMOUR': '303', KUNAFA: '401',
};

/** The kitchen station each item group goes to. */
export function demoStationOf(itemGroup: string | undefined): string {
  return itemGroup === 'Drinks' ? 'Drinks Bar' : 'Hot Kitchen';
}

const PICTURES: Record<string, { kind: 'cutout' | 'photo'; colour: string }> = {
  'CHICKEN-MANDI': { kind: 'photo', colour: '#c98a3d' },
  'LAMB-KABSA': { kind: 'photo', colour: '#a4582c' },
  KUNAFA: { kind: 'cutout', colour: '#e0a030' },
  'LIME-MINT': { kind: 'cutout', colour: '#7dbb4a' },
};

/** The picture version of a dish, or null. */
export function demoImageVersion(s: Scenario, itemCode: string): string | null {
  return !s.has('no-pictures') && PICTURES[itemCode] ? '1' : null;
}

/** A small drawn picture per dish that has one. */
export function demoItemImages(s: Scenario): { itemCode: string; dataUrl: string; kind: string }[] {
  if (s.has('no-pictures')) return [];
  return Object.entries(PICTURES).map(([itemCode, { kind, colour }]) => {
    const shape =
      kind === 'photo'
        ? `<rect width="96" height="72" fill="#3b2a1e"/><ellipse cx="48" cy="40" rx="36" ry="22" fill="${colour}"/><ellipse cx="40" cy="34" rx="10" ry="6" fill="#f4e2c0"/>`
        : `<circle cx="48" cy="36" r="30" fill="${colour}"/><circle cx="38" cy="28" r="8" fill="#fff6" />`;
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="96" height="72" viewBox="0 0 96 72">${shape}</svg>`;
    return { itemCode, dataUrl: `data:image/svg+xml;base64,${btoa(svg)}`, kind };
  });
}
