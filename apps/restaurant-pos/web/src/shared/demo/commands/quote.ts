// The demo's bill quote of a whole order: the live lines' amounts, each exclusive tax row of the
// outlet's default template on them, and what is payable, to the currency's places.
import type { OrderRecord } from '../../frame/types';
import { add, div, isDecimal, mul, roundTo, sum } from '../../helpers/decimal';
import type { DemoState } from '../state';

export interface DemoQuote {
  itemsTotal: string;
  serviceCharge: null;
  totals: { taxes: { description: string; descriptionAr: string | null; rate: string; inclusive: boolean; serviceCharge: boolean; amount: string }[]; roundingAdjustment: string };
  payable: string;
}

export function demoQuote(state: DemoState, order: OrderRecord): DemoQuote {
  const places = state.snapshot.profile.currencyInfo.precision;
  const live = order.lines.filter((l) => l.status !== 'cancelled');
  const itemsTotal = roundTo(sum(live.map((l) => (isDecimal(l.amount) ? l.amount : '0'))), places);
  const template = (state.snapshot.profile.taxTemplates as { isDefault: boolean; rows: { description: string; descriptionAr: string | null; rate: string; inclusive: boolean }[] }[] | undefined)?.find((t) => t.isDefault);
  const taxes = (template?.rows ?? []).map((r) => ({
    description: r.description,
    descriptionAr: r.descriptionAr ?? null,
    rate: r.rate,
    inclusive: r.inclusive,
    serviceCharge: false,
    amount: roundTo(div(mul(itemsTotal, r.rate), '100', places + 2) ?? '0', places),
  }));
  const payable = taxes.filter((t) => !t.inclusive).reduce((total, t) => add(total, t.amount), itemsTotal);
  return { itemsTotal, serviceCharge: null, totals: { taxes, roundingAdjustment: '0' }, payable };
}
