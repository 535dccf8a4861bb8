// Seed data of the demo outlet: four outlets (one per currency), a menu with Arabic names,
// stations, tables, staff of every role with demo PINs, and a few orders over the last hours.
// All names and PINs are made up for the demo.
import type { MenuItem, OrderRecord, OutletSnapshot, StaffView } from '../frame/types';
import { mul, roundTo } from '../helpers/decimal';
import { demoFloorOrders, demoFloors, demoSections, demoTables, floorSettings, type DemoDish } from './floorData';
import { demoQrOrders } from './qrOrders';
import { demoDeliveryOrders } from './deliveryOrders';
import type { DemoCountry, Scenario } from './scenario';
import { DEMO_CODES, demoImageVersion, demoItemModifiers, demoModifierGroups } from './menu';
import { BIG_MENU_GROUPS, bigMenuItems } from './bigMenu';

interface Country {
  outlet: string;
  outletAr: string;
  company: string;
  currency: string;
  symbol: string;
  precision: number;
  numberFormat: string;
  timezone: string;
  taxName: string;
  taxRate: string;
  phoneCode: string;
  country: string;
  iso: string;
  /** Menu prices are the Omani ones times this. */
  priceFactor: string;
  /** The notes the quick cash amounts come from. */
  notes: string[];
}

/** Service charge and tips of the demo outlet by the scenario words. */
function billSettings(s: Scenario): Record<string, unknown> {
  const service = s.has('service') || s.has('service-taxable') || s.has('service-row');
  return {
    service_charge: {
      percent: service ? '10' : '0',
      dine_in_only: true,
      mode: s.has('service-row') ? 'tax_row' : 'line_item',
      taxable: s.has('service-taxable'),
    },
    tips: { enabled: s.has('tips'), presets: ['0', '5', '10', '15'] },
    service_provider_mode: !s.has('no-provider-mode'),
  };
}

export const COUNTRIES: Record<DemoCountry, Country> = {
  oman: { outlet: 'Qurum Kitchen', outletAr: 'مطبخ القرم', company: 'Saffron Lane Foods LLC', currency: 'OMR', symbol: 'OMR', precision: 3, numberFormat: '#,###.###', timezone: 'Asia/Muscat', taxName: 'VAT', taxRate: '5', phoneCode: '+968', country: 'Oman', iso: 'OM', priceFactor: '1', notes: ['1', '5', '10', '20', '50'] },
  india: { outlet: 'Indiranagar Kitchen', outletAr: 'مطبخ إنديرانجار', company: 'Saffron Lane Foods Pvt Ltd', currency: 'INR', symbol: '₹', precision: 2, numberFormat: '#,##,###.##', timezone: 'Asia/Kolkata', taxName: 'GST', taxRate: '5', phoneCode: '+91', country: 'India', iso: 'IN', priceFactor: '200', notes: ['10', '20', '50', '100', '200', '500'] },
  uae: { outlet: 'Marina Kitchen', outletAr: 'مطبخ المارينا', company: 'Saffron Lane Foods FZ-LLC', currency: 'AED', symbol: 'AED', precision: 2, numberFormat: '#,###.##', timezone: 'Asia/Dubai', taxName: 'VAT', taxRate: '5', phoneCode: '+971', country: 'United Arab Emirates', iso: 'AE', priceFactor: '10', notes: ['5', '10', '20', '50', '100'] },
  ksa: { outlet: 'Olaya Kitchen', outletAr: 'مطبخ العليا', company: 'Saffron Lane Foods Co.', currency: 'SAR', symbol: 'SAR', precision: 2, numberFormat: '#,###.##', timezone: 'Asia/Riyadh', taxName: 'VAT', taxRate: '15', phoneCode: '+966', country: 'Saudi Arabia', iso: 'SA', priceFactor: '10', notes: ['5', '10', '50', '100', '500'] },
};

export interface DemoStaff extends StaffView {
  pin: string;
}

function member(user: string, fullName: string, fullNameAr: string, roles: string[], role: StaffView['role'], pin: string): DemoStaff {
  return { user, fullName, fullNameAr, roles, role, hasPin: true, pin };
}

export function demoStaff(pinLength: 4 | 6 | 8): DemoStaff[] {
  const pin = (d: string) => d.repeat(pinLength);
  return [
    member('amal@demo.tavelo', 'Amal Rahman', 'أمل رحمن', ['Restaurant Manager'], 'manager', pin('1')),
    member('bilal@demo.tavelo', 'Bilal Karim', 'بلال كريم', ['Cashier'], 'cashier', pin('2')),
    member('chitra@demo.tavelo', 'Chitra Nair', 'تشيترا ناير', ['Restaurant Captain'], 'captain', pin('3')),
    member('dawood@demo.tavelo', 'Dawood Saleh', 'داود صالح', ['Restaurant Kitchen'], 'kitchen', pin('4')),
    member('hamid@demo.tavelo', 'Hamid Al Balushi', 'حامد البلوشي', ['System Manager'], 'manager', pin('5')),
    // No PIN in ERPNext yet: shown on the lock screen but cannot be chosen.
    { ...member('farah@demo.tavelo', 'Farah Haddad', 'فرح حداد', ['Cashier'], 'cashier', ''), hasPin: false },
  ];
}

const MENU: [code: string, name: string, nameAr: string, group: string, rate: string][] = [
  ['CHAI-KARAK', 'Karak Chai', 'شاي كرك', 'Drinks', '0.300'],
  ['LIME-MINT', 'Lime Mint', 'ليمون نعناع', 'Drinks', '1.200'],
  ['WATER', 'Water', 'ماء', 'Drinks', '0.200'],
  ['HUMMUS', 'Hummus', 'حمص', 'Starters', '1.500'],
  ['LENTIL-SOUP', 'Lentil Soup', 'شوربة عدس', 'Starters', '1.100'],
  ['CHICKEN-MANDI', 'Chicken Mandi', 'مندي دجاج', 'Mains', '3.800'],
  ['LAMB-KABSA', 'Lamb Kabsa', 'كبسة لحم', 'Mains', '5.500'],
  ['GRILLED-HAMMOUR', 'Grilled Hammour', 'هامور مشوي', 'Mains', '6.200'],
  ['KUNAFA', 'Kunafa', 'كنافة', 'Desserts', '1.800'],
];

/** The demo's nine dishes, and with "big-menu" generated ones up to 2,000 items. */
function items(c: Country, s: Scenario): MenuItem[] {
  const own: MenuItem[] = MENU.map(([itemCode, itemName, itemNameAr, itemGroup, rate]) => ({
    itemCode, itemName, itemNameAr, itemGroup, uom: 'Nos', uomWholeNumber: true,
    rate: roundTo(mul(rate, c.priceFactor), c.precision),
    itemTaxTemplate: null, code: DEMO_CODES[itemCode] ?? null, soldOut: false, imageVersion: demoImageVersion(s, itemCode),
  }));
  return s.has('big-menu') ? [...own, ...bigMenuItems(own.length, c.priceFactor, c.precision)] : own;
}

const GROUP_NAMES_AR: Record<string, string> = { Drinks: 'المشروبات', Starters: 'المقبلات', Mains: 'الأطباق الرئيسية', Desserts: 'الحلويات' };

export function demoSnapshot(s: Scenario, staff: StaffView[]): OutletSnapshot {
  const c = COUNTRIES[s.country];
  const groups = s.has('big-menu') ? BIG_MENU_GROUPS.map(([name]) => name) : ['Drinks', 'Starters', 'Mains', 'Desserts'];
  const groupNamesAr: Record<string, string> = s.has('big-menu') ? Object.fromEntries(BIG_MENU_GROUPS) : GROUP_NAMES_AR;
  const menu = items(c, s);
  return {
    profile: {
      name: `${c.outlet} POS`,
      company: c.company,
      warehouse: `${c.outlet} Store`,
      priceList: 'Standard Selling',
      currency: c.currency,
      qtyPrecision: 3,
      ratePrecision: c.precision,
      disableRoundedTotal: true,
      taxesAndCharges: s.has('no-tax') ? null : `${c.taxName} ${c.taxRate}%`,
      taxTemplates: s.has('no-tax') ? [] : [{
        name: `${c.taxName} ${c.taxRate}%`,
        rows: [{ accountHead: `${c.taxName} - SLF`, description: `${c.taxName} ${c.taxRate}%`, descriptionAr: null, rate: c.taxRate, inclusive: false }],
        isDefault: true,
      }],
      itemTaxTemplates: {},
      paymentMethods: [
        { modeOfPayment: 'Cash', type: 'Cash', isDefault: true, labelAr: 'نقدًا' },
        { modeOfPayment: 'Card', type: 'Bank', isDefault: false, labelAr: 'بطاقة' },
      ],
      currencyInfo: { code: c.currency, symbol: c.symbol, symbolOnRight: false, symbolAr: null, numberFormat: c.numberFormat, precision: c.precision, smallestFraction: null, rounding: 'half_even' },
      phoneCountryCode: c.phoneCode,
      phoneCountryCodes: [{ iso: c.iso, name: c.country, code: c.phoneCode }],
      siteTimezone: c.timezone,
      secondaryLanguage: 'ar',
      cashDenominations: c.notes.map((value) => ({ value, label: `${value} ${c.currency}`, kind: 'note' as const })),
      companyInfo: {
        name: c.company, companyName: c.company, companyNameAr: null, country: c.country, taxId: '1234567', taxName: c.taxName, taxNameAr: null,
        taxIdLabel: 'VATIN', taxIdLabelAr: 'الرقم الضريبي', invoiceTitle: 'Tax Invoice', invoiceTitleAr: 'فاتورة ضريبية', receiptTitle: 'Receipt',
        receiptTitleAr: 'إيصال', crNumber: null, addressLines: [c.outlet], phone: null,
      },
      creditOn: s.has('credit'),
      newCustomerOn: s.has('credit'),
      newCustomerFacility: s.has('credit'),
      creditTermsOn: s.has('credit'),
      creditApprovals: s.has('credit-sale-approval') ? ['credit_sale'] : [],
      itemSizesOn: s.has('sizes'),
      sharedPricesEditable: s.has('shared-editable'),
    },
    settings: {
      enabled: true,
      kds_warn_percent: 80,
      // "sample-settings": left out, as the sample outlet's settings leave it (the core reads it as on).
      ...(s.has('sample-settings') ? {} : { kot_print_with_kds: true }),
      kds_late_beep: s.has('beep'),
      course_firing: s.has('coursing'),
      expo_enabled: s.has('expo'),
      ...floorSettings(s),
      void_requires_manager_pin: !s.has('no-void-pin'),
      void_reasons: ['Guest changed mind', 'Wrong item', 'Kitchen error'],
      void_reasons_ar: ['الضيف غيّر رأيه', 'صنف خاطئ', 'خطأ من المطبخ'],
      day_open_required: s.has('day-open'),
      open_orders_at_day_close: s.has('day-block') ? 'block' : 'carry',
      qr: { enabled: !s.has('no-qr'), max_qty: 10 },
      expenses: { enabled: !s.has('no-expenses'), reason: s.has('no-expenses') ? 'Expenses are switched off for this outlet' : null },
      ...billSettings(s),
    },
    floors: demoFloors(),
    sections: demoSections(),
    tables: demoTables(s),
    stations: [
      { name: 'Hot Kitchen', station_name: 'Hot Kitchen', station_name_ar: 'المطبخ الحار', kds: true, print_kot: true, target_minutes: 15, warn_minutes: 0, sort_order: 1, printer_name: s.has('kitchen-printers') ? 'Grill printer' : '', second_language: 'ar' },
      { name: 'Drinks Bar', station_name: 'Drinks Bar', station_name_ar: 'ركن المشروبات', kds: true, print_kot: true, target_minutes: 5, warn_minutes: 0, sort_order: 2, printer_name: s.has('kitchen-printers') ? 'Bar printer' : '' },
    ],
    modifierGroups: demoModifierGroups(s, c.priceFactor, c.precision),
    itemModifiers: demoItemModifiers(s, menu),
    itemTranslations: [],
    itemGroups: groups.map((name, i) => ({ name, itemGroupNameAr: groupNamesAr[name] ?? null, parentItemGroup: null, lft: 2 * i + 1, rgt: 2 * i + 2 })),
    items: menu,
    staff,
    drivers: [
      { name: 'DRV-1', employee_name: 'Faris Yousuf', active: 1 },
      { name: 'DRV-2', employee_name: 'Salim Nasser', active: 1 },
      { name: 'DRV-3', employee_name: 'Huda Saleh', active: 0 },
    ],
    printers: [],
    outletName: c.outlet,
    outletNameAr: c.outletAr,
    branchName: null,
    pricing: { defaultPriceList: 'Standard Selling', orderTypePriceLists: { delivery: null, dine_in: null, takeaway: null } },
    providers: s.has('no-providers') ? [] : [{ name: 'Talabat', providerName: 'Talabat', providerNameAr: 'طلبات', priceList: 'Talabat', enabled: true, sortOrder: 1 }],
    dateFormat: s.has('date-mdy') ? 'mm-dd-yyyy' : 'dd-mm-yyyy',
  };
}

const COURSES: Record<string, string> = { Drinks: 'drink', Starters: 'starter', Mains: 'main', Desserts: 'dessert' };

/** The dishes the seeded orders use: the menu at the outlet's prices. */
function demoDishes(c: Country): DemoDish[] {
  return MENU.map(([code, name, , group, rate]) => ({
    code, name, rate: roundTo(mul(rate, c.priceFactor), c.precision), course: COURSES[group] ?? 'main', station: group === 'Drinks' ? 'Drinks Bar' : 'Hot Kitchen',
  }));
}

export function demoOrders(s: Scenario, now: number): OrderRecord[] {
  const c = COUNTRIES[s.country];
  const dishes = demoDishes(c);
  return [...demoFloorOrders(s, now, dishes, c.precision), ...demoQrOrders(s, now, dishes, c.precision), ...demoDeliveryOrders(s, now, dishes, c.precision)];
}
