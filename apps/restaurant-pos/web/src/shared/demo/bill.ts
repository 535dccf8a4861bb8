// The demo's bill: an order's live lines cut into bill parts by the requested split (one bill,
// equal parts, by item with dishes shared by 2 to 20 bills, by seat), each part priced with the
// service charge (as a line or as a tax row), the outlet's tax rows and its tip, and the bill
// view the screens read, in the core's shapes. Pure and exact (decimal texts throughout).
import type { BillQuote, BillView as ContractBillView, SplitRequest as ContractSplitRequest } from '../contract';
import type { OrderRecord } from '../frame/types';
import { add, compare, div, isDecimal, isWhole, mul, normalise, roundTo, sub, sum } from '../helpers/decimal';
import type { RoundingMode } from '../helpers/decimal';

export const MAX_SHARES = 20;
const QTY_PLACES = 3;

export type SplitMode = 'none' | 'equal' | 'item' | 'seat';

export type SplitRequest = ContractSplitRequest;

export interface BillRequest {
  orderLocalId: string;
  split: SplitRequest;
  serviceCharge: boolean;
  tips: Record<string, string>;
}

export interface ServiceChargeSetting {
  percent: string;
  mode: 'line_item' | 'tax_row';
  taxable: boolean;
  dineInOnly: boolean;
}

export interface TaxRow {
  accountHead: string;
  description: string;
  descriptionAr: string | null;
  rate: string;
  inclusive: boolean;
}

export interface BillSettings {
  places: number;
  rounding: RoundingMode;
  service: ServiceChargeSetting | null;
  taxes: readonly TaxRow[];
  /** Whether an item's unit takes whole numbers only (unknown items: yes). */
  wholeUnit(itemCode: string): boolean;
}

export type BillView = ContractBillView;
export type PartView = BillView['parts'][number];
export type BillLine = PartView['lines'][number];
export type PartQuote = BillQuote;
export type TaxEntry = BillQuote['totals']['taxes'][number];
export type HoldView = BillView['holds'][number];

/** What is paid of an order's bill so far: part id → invoice ("" for an equal part paid ahead). */
export interface BillProgress {
  request: BillRequest;
  paid: Map<string, string>;
  paidAmount: string;
}

function int(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isInteger(v) ? v : fallback;
}

/** The request as the core reads it: unknown modes refused by the caller, counts as numbers. */
export function readSplit(raw: unknown): SplitRequest | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const mode = r.mode;
  if (mode !== 'none' && mode !== 'equal' && mode !== 'item' && mode !== 'seat') return null;
  const map = <T>(v: unknown, ok: (x: unknown) => x is T): Record<string, T> => {
    const out: Record<string, T> = {};
    if (typeof v === 'object' && v !== null) for (const [k, x] of Object.entries(v)) if (ok(x)) out[k] = x;
    return out;
  };
  const isInt = (x: unknown): x is number => typeof x === 'number' && Number.isInteger(x);
  const isList = (x: unknown): x is number[] => Array.isArray(x) && x.every(isInt);
  switch (mode) {
    case 'none':
      return { mode };
    case 'equal':
      return { mode, parts: int(r.parts, 0) };
    case 'item':
      return { mode, bills: int(r.bills, 0), assign: map(r.assign, isInt), shares: map(r.shares, isList) };
    case 'seat':
      return { mode, shares: map(r.shares, isList) };
  }
}

/** An order line as the split sees it: the bill line's fields, its seat and whether its unit is whole. */
interface Source extends Omit<BillLine, 'share'> {
  seat: number | null;
  whole: boolean;
}

interface BuiltPart {
  id: string;
  seat: number | null;
  lines: BillLine[];
}

function sourcesOf(order: OrderRecord, s: BillSettings): Source[] {
  return order.lines
    .filter((l) => l.status !== 'cancelled')
    .map((l) => {
      const qty = isDecimal(l.qty) ? l.qty : '0';
      const amount = isDecimal(l.amount) ? roundTo(l.amount, s.places, s.rounding) : '0';
      const seat = typeof l.seat === 'number' ? l.seat : null;
      return {
        lineId: String(l.line_id),
        itemCode: String(l.item_code ?? ''),
        itemName: String(l.item_name ?? l.item_code ?? ''),
        qty,
        rate: isDecimal(l.rate) ? l.rate : '0',
        amount,
        seat,
        whole: s.wholeUnit(String(l.item_code ?? '')),
      };
    });
}

function whole({ seat: _seat, whole: _whole, ...line }: Source): BillLine {
  return { ...line, share: null };
}

/** The quantities of `k` shares of `qty`, or the problem code. */
export function shareQuantities(qty: string, k: number, wholeOnly: boolean): string[] | 'whole_uom' | 'too_small' | 'bad_parts' {
  if (k < 2 || k > MAX_SHARES) return 'bad_parts';
  if (wholeOnly) {
    const exact = div(qty, String(k), 12);
    if (exact === null || !isWhole(exact)) return 'whole_uom';
    return Array.from({ length: k }, () => normalise(exact));
  }
  const cut = truncate(qty, k, QTY_PLACES);
  if (compare(cut, '0') <= 0) return 'too_small';
  const last = sub(qty, mul(cut, String(k - 1)));
  return [...Array.from({ length: k - 1 }, () => cut), last];
}

/** `a / k` cut (toward zero) at `places`. */
function truncate(a: string, k: number, places: number): string {
  const scaled = div(a, String(k), places + 6) ?? '0';
  const [w, f = ''] = scaled.split('.');
  return places === 0 ? (w ?? '0') : `${w}.${f.slice(0, places).padEnd(places, '0')}`;
}

/** The line's amount in `k` shares, half to even, the last taking the rest. */
function shareAmounts(amount: string, k: number, s: BillSettings): string[] {
  const each = div(amount, String(k), s.places, 'half_even') ?? '0';
  const last = sub(amount, mul(each, String(k - 1)));
  return [...Array.from({ length: k - 1 }, () => each), roundTo(last, s.places)];
}

function buildParts(sources: Source[], split: SplitRequest, s: BillSettings): { parts: BuiltPart[]; problems: Record<string, string> } {
  const problems: Record<string, string> = {};
  if (split.mode === 'none' || split.mode === 'equal') return { parts: [{ id: 'all', seat: null, lines: sources.map(whole) }], problems };
  let parts: BuiltPart[];
  let home: (src: Source) => number;
  if (split.mode === 'item') {
    const n = Math.max(1, split.bills ?? 0);
    parts = Array.from({ length: n }, (_, i) => ({ id: `bill-${i + 1}`, seat: null, lines: [] }));
    home = (src) => Math.min(n - 1, Math.max(0, split.assign?.[src.lineId] ?? 0));
  } else {
    const seats = [...new Set(sources.map((x) => x.seat).filter((x): x is number => x !== null && x > 0))].sort((a, b) => a - b);
    parts = [...seats.map((n) => ({ id: `seat-${n}`, seat: n, lines: [] as BillLine[] })), { id: 'shared', seat: null, lines: [] }];
    home = (src) => (src.seat !== null && src.seat > 0 ? seats.indexOf(src.seat) : parts.length - 1);
  }
  const shares = split.shares ?? {};
  for (const src of sources) {
    const targets = [...new Set((shares[src.lineId] ?? []).filter((i) => i >= 0 && i < parts.length))].sort((a, b) => a - b);
    if (targets.length < 2) {
      parts[home(src)]!.lines.push(whole(src));
      continue;
    }
    const qtys = shareQuantities(src.qty, targets.length, src.whole);
    if (typeof qtys === 'string') {
      problems[src.lineId] = qtys;
      parts[home(src)]!.lines.push(whole(src));
      continue;
    }
    const amounts = shareAmounts(src.amount, targets.length, s);
    targets.forEach((t, j) => {
      parts[t]!.lines.push({
        ...whole(src),
        qty: qtys[j]!,
        amount: amounts[j]!,
        share: { index: j + 1, count: targets.length },
      });
    });
  }
  return { parts, problems };
}

function pct(base: string, rate: string, s: BillSettings): string {
  return roundTo(div(mul(base, rate), '100', s.places + 4) ?? '0', s.places, s.rounding);
}

/** The priced quote of one part's lines. */
export function quotePart(lines: readonly BillLine[], tip: string | null, serviceOn: boolean, s: BillSettings): PartQuote {
  const itemsTotal = roundTo(sum(lines.map((l) => l.amount)), s.places);
  const service = serviceOn && lines.length > 0 ? s.service : null;
  const serviceAmount = service ? pct(itemsTotal, service.percent, s) : '0';
  const taxBase = service && service.mode === 'line_item' && service.taxable ? add(itemsTotal, serviceAmount) : itemsTotal;
  const taxes: TaxEntry[] = [];
  if (service && service.mode === 'tax_row') {
    taxes.push({ accountHead: 'Service Charge - SLF', description: 'Service Charge', descriptionAr: null, rate: service.percent, inclusive: false, serviceCharge: true, taxable: itemsTotal, amount: serviceAmount });
  }
  if (lines.length > 0) {
    for (const r of s.taxes) {
      const amount = r.inclusive
        ? roundTo(div(mul(taxBase, r.rate), add('100', r.rate), s.places + 4) ?? '0', s.places, s.rounding)
        : pct(taxBase, r.rate, s);
      taxes.push({ accountHead: r.accountHead, description: r.description, descriptionAr: r.descriptionAr, rate: r.rate, inclusive: r.inclusive, serviceCharge: false, taxable: taxBase, amount });
    }
  }
  const tipAmount = tip !== null && isDecimal(tip) && compare(tip, '0') > 0 ? roundTo(tip, s.places, s.rounding) : null;
  const lineService = service && service.mode === 'line_item' ? serviceAmount : '0';
  const total = add(itemsTotal, lineService);
  const added = sum(taxes.filter((t) => !t.inclusive).map((t) => t.amount));
  const grand = roundTo(add(add(total, added), tipAmount ?? '0'), s.places);
  return {
    lines: lines.map((l, i) => ({ key: `${l.lineId}#${i}`, qty: l.qty, rate: l.rate, amount: l.amount, netAmount: l.amount, taxAmount: '0' })),
    itemsTotal,
    serviceCharge: service ? { amount: serviceAmount, percent: service.percent, mode: service.mode, taxable: service.mode === 'line_item' && service.taxable } : null,
    tip: tipAmount,
    totals: {
      totalQty: sum(lines.map((l) => l.qty)),
      total,
      netTotal: total,
      taxes,
      totalTaxes: roundTo(sum(taxes.map((t) => t.amount)), s.places),
      grandTotal: grand,
      roundingAdjustment: roundTo('0', s.places),
      roundedTotal: grand,
    },
    payable: grand,
  };
}

/** Whether the outlet's service charge applies to `order` at all. */
export function serviceApplies(order: OrderRecord, s: BillSettings): boolean {
  return s.service !== null && compare(s.service.percent, '0') > 0 && (!s.service.dineInOnly || order.order_type === 'dine_in');
}

/** The parts' quotes added up, as the core's whole bill: taxes merged by account head in the order
 *  first met, the service charge and tip when any part has one, no cart lines. */
export function wholeQuote(parts: readonly PartView[], places: number): PartQuote {
  const quotes = parts.map((p) => p.quote);
  const total = (pick: (q: PartQuote) => string | null | undefined) => roundTo(sum(quotes.map((q) => pick(q) ?? '0')), places);
  const taxes: TaxEntry[] = [];
  for (const q of quotes)
    for (const tx of q.totals.taxes) {
      const seen = taxes.find((x) => x.accountHead === tx.accountHead);
      if (seen) {
        seen.taxable = roundTo(add(seen.taxable, tx.taxable), places);
        seen.amount = roundTo(add(seen.amount, tx.amount), places);
      } else {
        taxes.push({ ...tx, taxable: roundTo(tx.taxable, places), amount: roundTo(tx.amount, places) });
      }
    }
  const service = quotes.find((q) => q.serviceCharge)?.serviceCharge ?? null;
  const tipped = quotes.some((q) => q.tip !== null && q.tip !== undefined);
  return {
    lines: [],
    itemsTotal: total((q) => q.itemsTotal),
    serviceCharge: service ? { ...service, amount: total((q) => q.serviceCharge?.amount) } : null,
    tip: tipped ? total((q) => q.tip) : null,
    totals: {
      totalQty: normalise(sum(quotes.map((q) => q.totals.totalQty))),
      total: total((q) => q.totals.total),
      netTotal: total((q) => q.totals.netTotal),
      taxes,
      totalTaxes: total((q) => q.totals.totalTaxes),
      grandTotal: total((q) => q.totals.grandTotal),
      roundingAdjustment: total((q) => q.totals.roundingAdjustment),
      roundedTotal: total((q) => q.totals.roundedTotal),
    },
    payable: total((q) => q.payable),
  };
}

/**
 * The bill view of `order` for `request`. Once a part is paid the stored split and service
 * choice hold, so a fixed split cannot drift; a progress whose paid parts were all given back
 * keeps its split as the one the bill opens in (`keptSplit`), and any split may be asked for.
 */
export function billView(order: OrderRecord, request: BillRequest, progress: BillProgress | null, holds: HoldView[], s: BillSettings): BillView {
  const stands = progress !== null && progress.paid.size > 0;
  const split = stands ? progress.request.split : request.split;
  const serviceOn = (stands ? progress.request.serviceCharge : request.serviceCharge) && serviceApplies(order, s);
  const paid = progress?.paid ?? new Map<string, string>();
  const { parts, problems } = buildParts(sourcesOf(order, s), split, s);
  const views: PartView[] = parts
    .filter((p) => p.lines.length > 0 || split.mode === 'item')
    .map((p) => ({
      id: p.id,
      seat: p.seat,
      lines: p.lines,
      quote: quotePart(p.lines, request.tips[p.id] ?? null, serviceOn, s),
      paid: paid.has(p.id),
      invoiceLocalId: paid.get(p.id) || null,
    }));
  let total: string;
  let equalAmounts: string[] | null = null;
  if (split.mode === 'equal') {
    total = views[0]?.quote.payable ?? roundTo('0', s.places);
    const n = (split.parts ?? 0) >= 3 ? (split.parts as number) : 2;
    const each = truncate(total, n, s.places);
    equalAmounts = [...Array.from({ length: n - 1 }, () => each), roundTo(sub(total, mul(each, String(n - 1))), s.places)];
  } else {
    total = roundTo(sum(views.map((v) => v.quote.payable)), s.places);
  }
  const paidAmount = roundTo(progress?.paidAmount ?? '0', s.places);
  const due = compare(total, paidAmount) > 0 ? roundTo(sub(total, paidAmount), s.places) : roundTo('0', s.places);
  return {
    orderLocalId: order.local_id,
    split,
    locked: paid.size > 0,
    parts: views,
    equalAmounts,
    paidParts: [...paid.keys()].sort(),
    total,
    paid: paidAmount,
    due,
    whole: wholeQuote(views, s.places),
    shareErrors: problems,
    holds,
    // The demo is one till: no other device holds shares of a bill.
    heldElsewhere: [],
    creditSoFar: null,
    taken: [],
    keptSplit: progress ? progress.request.split : null,
    // The demo's other tills hold their parts without naming a split, as such a device does.
    heldSplit: null,
    splitStays: null,
  };
}

/** The amount due of one part id, or null when the view has no such part. */
export function partAmount(view: BillView, partId: string): string | null {
  if (view.equalAmounts) {
    const m = /^part-(\d+)$/.exec(partId);
    const n = m ? Number(m[1]) : 0;
    return n >= 1 && n <= view.equalAmounts.length ? (view.equalAmounts[n - 1] as string) : null;
  }
  return view.parts.find((p) => p.id === partId)?.quote.payable ?? null;
}

/** The ids of the parts still to pay. */
export function unpaidParts(view: BillView): string[] {
  const paid = new Set(view.paidParts);
  const ids = view.equalAmounts ? view.equalAmounts.map((_, i) => `part-${i + 1}`) : view.parts.filter((p) => p.lines.length > 0).map((p) => p.id);
  return ids.filter((id) => !paid.has(id));
}
