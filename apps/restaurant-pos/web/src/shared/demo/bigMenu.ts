// The menu of the scenario word "big-menu": 2,000 items in ten item groups, for the Menu page's
// paint and search bench. Made up: each name joins a style and a dish of its group with a
// running number, in English and Arabic; prices step through a small range. Pure.
import type { MenuItem } from '../frame/types';
import { mul, roundTo } from '../helpers/decimal';

/** The number of items on a "big-menu" menu, the demo's own included. */
export const BIG_MENU_ITEMS = 2000;

/** The groups the generated items go to, with their Arabic names; the first four are the demo's own. */
export const BIG_MENU_GROUPS: readonly [name: string, nameAr: string][] = [
  ['Drinks', 'المشروبات'],
  ['Starters', 'المقبلات'],
  ['Mains', 'الأطباق الرئيسية'],
  ['Desserts', 'الحلويات'],
  ['Grills', 'المشويات'],
  ['Breakfast', 'الفطور'],
  ['Sandwiches', 'السندويشات'],
  ['Salads', 'السلطات'],
  ['Juices', 'العصائر'],
  ['Bakery', 'المخبوزات'],
];

const DISHES: Record<string, [string, string][]> = {
  Drinks: [['Tea', 'شاي'], ['Coffee', 'قهوة'], ['Laban', 'لبن'], ['Soda', 'صودا']],
  Starters: [['Hummus', 'حمص'], ['Mutabal', 'متبل'], ['Samosa', 'سمبوسة'], ['Soup', 'شوربة']],
  Mains: [['Mandi', 'مندي'], ['Kabsa', 'كبسة'], ['Biryani', 'برياني'], ['Machboos', 'مجبوس']],
  Desserts: [['Kunafa', 'كنافة'], ['Basbousa', 'بسبوسة'], ['Luqaimat', 'لقيمات'], ['Halwa', 'حلوى']],
  Grills: [['Shish Tawook', 'شيش طاووق'], ['Kofta', 'كفتة'], ['Lamb Chops', 'ريش لحم'], ['Mixed Grill', 'مشاوي مشكلة']],
  Breakfast: [['Shakshuka', 'شكشوكة'], ['Foul', 'فول'], ['Omelette', 'عجة'], ['Balaleet', 'بلاليط']],
  Sandwiches: [['Shawarma', 'شاورما'], ['Falafel Wrap', 'لفافة فلافل'], ['Club', 'كلوب'], ['Halloumi', 'حلوم']],
  Salads: [['Fattoush', 'فتوش'], ['Tabbouleh', 'تبولة'], ['Greek Salad', 'سلطة يونانية'], ['Rocca', 'جرجير']],
  Juices: [['Mango', 'مانجو'], ['Orange', 'برتقال'], ['Avocado', 'أفوكادو'], ['Pomegranate', 'رمان']],
  Bakery: [['Zaatar Manakish', 'مناقيش زعتر'], ['Cheese Fatayer', 'فطائر جبن'], ['Croissant', 'كرواسون'], ['Khubz', 'خبز']],
};

const STYLES: readonly [string, string][] = [
  ['Classic', 'كلاسيك'], ['Spicy', 'حار'], ['Royal', 'ملكي'], ['Family', 'عائلي'], ['House', 'البيت'],
];

/**
 * Items of a "big-menu" outlet beyond the `own` ones, up to 2,000 in all: codes "BM-0001" on,
 * spread over the ten groups in turn, each with an Arabic name and a price (Omani base 0.500 to
 * 7.400, times `factor`, at `precision`).
 */
export function bigMenuItems(own: number, factor: string, precision: number): MenuItem[] {
  const out: MenuItem[] = [];
  for (let n = 1; n <= BIG_MENU_ITEMS - own; n += 1) {
    const [group] = BIG_MENU_GROUPS[n % BIG_MENU_GROUPS.length]!;
    const dishes = DISHES[group]!;
    const [dish, dishAr] = dishes[Math.floor(n / BIG_MENU_GROUPS.length) % dishes.length]!;
    const [style, styleAr] = STYLES[Math.floor(n / (BIG_MENU_GROUPS.length * dishes.length)) % STYLES.length]!;
    const base = (0.5 + ((n * 37) % 70) / 10).toFixed(3);
    out.push({
      itemCode: `BM-${String(n).padStart(4, '0')}`,
      itemName: `${style} ${dish} ${n}`,
      itemNameAr: `${dishAr} ${styleAr} ${n}`,
      itemGroup: group,
      uom: 'Nos',
      uomWholeNumber: true,
      rate: roundTo(mul(base, factor), precision),
      itemTaxTemplate: null,
      code: null,
      soldOut: false,
      imageVersion: null,
    });
  }
  return out;
}
