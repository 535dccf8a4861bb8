// Turning the core's English refusal sentences into dictionary texts.
// The table is tried in order; the first sentence that matches, at the place its rule allows,
// gives the dictionary key and the parameters taken from the sentence. A sentence that matches
// nothing is shown in the core's own words (`errorText`). Amounts an entry names are shown in the
// outlet's money format once the till has set it (`setMessageMoney`), else as the core wrote them;
// payment modes it names ("Card", "Card and Cash", "A, B and C") each by the outlet's name for it
// in the page's language (`setMessageModes`), joined as the language joins them.
// Pure apart from reading the language, that format and those names.
import type { MoneyFormat } from '../helpers/money';
import { modeList } from '../helpers/names';
import { currentLang, translate } from '../i18n';
import type { Params } from '../i18n';
import type { UiError } from './uiError';

/** Where the fixed text of an entry may stand in the message. */
export type Placement =
  | 'startOrAfterColon'
  | 'startOrAfterColonAtEnd'
  | 'atStart'
  | 'anywhere'
  | 'anywhereAtEnd'
  | 'whole';

interface Entry {
  readonly key: string;
  readonly placement: Placement;
  readonly re: RegExp;
  /** Parameters that do not come from the message. */
  readonly fixed?: () => Params;
  /** The parameters that are amounts of money. */
  readonly money?: readonly string[];
  /** The parameters that are payment modes named in an English sentence. */
  readonly modes?: readonly string[];
}

const HOLES: Record<string, string> = {
  any: '.+?',
  nocolon: '[^:]+?',
  digits: '\\d+',
  word: '\\S+',
  date: '\\d{2}-\\d{2}-\\d{4}',
};

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Builds the expression of one sentence: fixed text with holes "{name}" (any text),
 * "{name:nocolon}", "{name:digits}", "{name:word}" and "{name:date}"; "{_:...}" matches without
 * naming the part; "{(a|b)}" is one of the given fixed texts.
 */
function sentence(template: string, placement: Placement): RegExp {
  let body = '';
  let last = 0;
  for (const m of template.matchAll(/\{([^}]+)\}/g)) {
    body += escape(template.slice(last, m.index));
    const inner = m[1] as string;
    if (inner.startsWith('(')) {
      body += `(?:${inner.slice(1, -1).split('|').map(escape).join('|')})`;
    } else {
      const [name, kind = 'any'] = inner.split(':') as [string, string?];
      const hole = HOLES[kind];
      if (!hole) throw new Error(`unknown hole kind ${kind}`);
      body += name === '_' ? `(?:${hole})` : `(?<${name}>${hole})`;
    }
    last = (m.index ?? 0) + m[0].length;
  }
  body += escape(template.slice(last));
  switch (placement) {
    case 'startOrAfterColon':
      return new RegExp(`(?:^|: )${body}`, 's');
    case 'startOrAfterColonAtEnd':
      return new RegExp(`(?:^|: )${body}$`, 's');
    case 'atStart':
      return new RegExp(`^${body}`, 's');
    case 'anywhere':
      return new RegExp(body, 's');
    case 'anywhereAtEnd':
      return new RegExp(`${body}$`, 's');
    case 'whole':
      return new RegExp(`^${body}$`, 's');
  }
}

function entry(template: string, placement: Placement, key: string, fixed?: () => Params): Entry {
  return { key, placement, re: sentence(template, placement), fixed };
}

/** An entry whose holes named in `money` are amounts, shown in the outlet's money format. */
function amounts(template: string, placement: Placement, key: string, money: readonly string[]): Entry {
  return { key, placement, re: sentence(template, placement), money };
}

/** An entry whose hole "amount" is an amount of money and "modes" the payment modes it was taken in. */
function takenBy(template: string, placement: Placement, key: string): Entry {
  return { key, placement, re: sentence(template, placement), money: ['amount'], modes: ['modes'] };
}

const S = 'startOrAfterColon';
const SE = 'startOrAfterColonAtEnd';

/** The sentences in the order they are tried. */
export const CORE_MESSAGES: readonly Entry[] = [
  entry('This order belongs to {owner}. The outlet hub is not reachable: until it is back this device works only on the orders it opened', S, 'error.core.notOwnOffline'),
  entry('This order was opened on another device. The outlet hub is not reachable', S, 'error.core.notOwnOffline', () => ({ owner: translate('offline.anotherDevice') })),
  entry('Earlier changes to this order have not reached the outlet hub yet', S, 'error.core.queuedWaiting'),
  entry('The outlet hub refused an earlier change to this order', S, 'error.core.queuedRefused'),
  entry("it checks a manager's PIN for this till", 'anywhere', 'error.core.hubDownApproval'),
  entry("Enter the manager's PIN again: the outlet hub has to check it", 'atStart', 'error.core.approvalAgain'),
  entry("did not check this manager's PIN for this till", 'anywhere', 'error.core.noHubApproval'),
  entry('{device:nocolon} is offline and may have added items to this order', S, 'error.core.heldOffline'),
  entry('{device:nocolon} has changes to this order that have not reached the outlet hub yet', S, 'error.core.heldUnsent'),
  entry('A manager has not confirmed this device on the outlet hub: it cannot take orders', 'anywhere', 'error.core.unconfirmedOffline'),
  entry('This device was removed from the outlet hub: it cannot take orders', 'anywhere', 'error.core.removedOffline'),
  entry('has not confirmed this device on the {(branch master|outlet hub)} yet', 'anywhere', 'error.core.unconfirmed'),
  entry('{till:nocolon} opened this order and is not connected to the outlet hub', S, 'error.core.ownerOffline'),
  entry('table {_:word} has no free seats: {used:digits} guests on {seats:digits} seats', 'anywhere', 'error.core.noSeats'),
  entry('This outlet cannot complete service provider orders yet', 'anywhere', 'error.core.noProviderMode'),
  entry('is for orders a service provider completes', 'anywhere', 'error.core.providerModeTender'),
  entry('An order is completed for its provider or paid, not both', 'anywhere', 'error.core.providerMixed'),
  entry('Too many sign-in attempts. Wait a few minutes and try again.', 'whole', 'setup.error.slowDown'),
  entry('A phone or tablet cannot be confirmed as a restaurant till', 'anywhere', 'error.core.phoneAsTill'),
  entry('Choose a manager and enter the PIN', 'whole', 'error.core.pinNeeded'),
  entry('Too many attempts, try again in {secs:digits} s', SE, 'error.core.pinLocked'),
  entry('Too many wrong PINs from this device, try again in {secs:digits} s', SE, 'error.core.pinLockedDevice'),
  entry('Open the day first: enter the opening cash on Day Open', 'anywhere', 'dayOpen.notOpen'),
  entry('Close the earlier day in Day Close first, or a manager lets billing continue into it: {date:word}', 'anywhere', 'dayOpen.notClosed'),
  entry("Day already opened and closed for {counter} on {date:date}: opening it again needs a manager's PIN and a reason", 'anywhere', 'dayOpen.reopen'),
  entry('Day already opened for {counter} on {date:date}', 'anywhereAtEnd', 'dayOpen.alreadyOpen'),
  entry('The day of {date:date} is still open on {counter}: close it in Day Close first', 'anywhere', 'dayOpen.stillOpen'),
  entry("Enter the customer's mobile number", SE, 'credit.newCustomer.mobileRequired'),
  entry('New customer is not available at this outlet: update tavelo_restaurant on ERPNext', SE, 'credit.newCustomer.off'),
  entry('House Account is not switched on at this outlet', SE, 'credit.newCustomer.facilityOff'),
  entry('Enter the mobile number to switch on the House Account', SE, 'credit.newCustomer.facilityNeedsMobile'),
  entry('Location must be one line', SE, 'credit.newCustomer.locationOneLine'),
  entry('{provider:nocolon} is shared by the company: only a System Manager changes its prices', SE, 'admin.sharedProvider'),
  entry('Update tavelo_restaurant on ERPNext to add sizes from the till', SE, 'admin.sizes.serverOld'),
  entry('An item with sizes has {_:digits} to {_:digits} sizes', SE, 'admin.sizes.problem.too_few'),
  entry('An item has at most {_:digits} sizes', SE, 'admin.sizes.problem.too_many'),
  entry("Enter each size's name", SE, 'admin.sizes.problem.name_required'),
  entry('Two sizes have the same name', SE, 'admin.sizes.problem.duplicate_name'),
  entry('Choose one default size', SE, 'admin.sizes.problem.one_default'),
  entry("A size's price is not a price in this currency", SE, 'admin.sizes.problem.bad_price'),
  entry("A size's price cannot be below zero", SE, 'admin.sizes.problem.negative_price'),
  entry("The default size's price is the item's default price", SE, 'admin.sizes.problem.default_price_mismatch'),
  entry('A size would cost less than zero on a channel with a lower price', SE, 'admin.sizes.problem.negative_channel_price'),
  entry('credit_facility@', 'atStart', 'credit.newCustomer.facilityAgain'),
  entry('Cash goes back only for a part settled in cash at a till: refund it in another mode, or credit it to the House Account', SE, 'credit.cancel.cashOnlyForCash'),
  // A dish or an order that money was taken for goes back with a return: said without the ids.
  entry('item {_:word} is on a bill part already paid', S, 'error.core.paidLine'),
  // Shares of an equal split held before its one invoice: no return gives them back.
  entry('item {_:word} is on a bill paid in equal parts', S, 'error.core.paidShareLine'),
  entry('item {_:word} is shared and partly invoiced', S, 'error.core.paidLine'),
  entry('order {_:word} is {(paid|closed)}; refund it with a return invoice', S, 'error.core.orderPaid'),
  entry('order {_:word} has invoices; refund them with return invoices instead', S, 'error.core.orderInvoiced'),
  // The outlet hub names the tills it knows took the money.
  entry('order {_:word} has a bill paid on another till ({till}): void the dishes not yet paid', S, 'error.core.paidElsewhereOn'),
  entry('order {_:word} has a bill paid on another till: void the dishes not yet paid', S, 'error.core.paidElsewhere'),
  // A void's dialog showed less going back than the void would give back.
  entry('Part of this order was paid since: look at the void again', S, 'error.core.paidSince'),

  // The payment dialog's refusals: the tender checked against the part (which the other screen
  // may have changed meanwhile), the part or the order settled or held elsewhere, the House
  // Account's part of a payment.
  amounts('Payments {paid:word} and House Account {credit:word} do not match the amount due {due:word}', SE, 'error.core.paymentsCreditDue', ['paid', 'credit', 'due']),
  amounts('Payments {paid:word} do not match the amount due {due:word}', SE, 'error.core.paymentsDue', ['paid', 'due']),
  entry('Cash handed over is less than the cash payment', SE, 'error.core.shortCash'),
  entry('Change can only be given when paying with cash', SE, 'error.core.changeNeedsCash'),
  entry('A payment must be more than zero', SE, 'error.core.paymentNotPositive'),
  entry('{mode:nocolon} is not a payment mode of this outlet', SE, 'error.core.unknownMode'),
  entry('A bill takes at most {max:digits} payment rows', S, 'error.core.tooManyRows'),
  entry('A payment reference is at most {max:digits} characters of text', SE, 'error.core.badReference'),
  entry('This order has no service provider', SE, 'error.core.noProvider'),
  entry('order {_:word} is {(paid|closed)}', SE, 'error.core.orderSettled'),
  entry('order {_:word} is {(void|cancelled)}', SE, 'error.core.orderVoided'),
  entry('part of this bill is already paid', SE, 'error.core.partPaid'),
  entry('{_:word} is already paid', SE, 'error.core.partPaid'),
  entry('Bill part {_:word} not found', SE, 'error.core.partGone'),
  entry('A dish cannot be shared as asked', SE, 'error.core.shareRefused'),
  entry('This bill is being paid on {device:nocolon} by {who:nocolon} (as last seen; the outlet hub is not reachable)', SE, 'error.core.billBusyStale'),
  entry('This bill is being paid on {device:nocolon} by {who:nocolon}', SE, 'error.core.billBusy'),
  entry('{_:word} is being paid on {device:nocolon} by {who:nocolon} (as last seen; the outlet hub is not reachable)', SE, 'error.core.partBusyStale'),
  entry('{_:word} is being paid on {device:nocolon} by {who:nocolon}', SE, 'error.core.partBusy'),
  entry('An order a service provider completes cannot go on House Account', SE, 'error.core.providerNoCredit'),
  entry('A prepaid QR order cannot go on House Account', SE, 'error.core.prepaidNoCredit'),
  entry('House Account is not available on this till yet', SE, 'error.core.creditNotYet'),
  entry('House Account is not switched on for this outlet', SE, 'credit.newCustomer.facilityOff'),
  entry('House Account needs a named customer', SE, 'error.core.namedCustomer'),
  entry('{customer:nocolon} is not enabled for House Account', SE, 'error.core.customerNotEnabled'),
  entry('The House Account amount must be more than zero', SE, 'error.core.creditNotPositive'),
  entry("An equal split is one bill: it goes on one customer's House Account only", SE, 'error.core.creditOneCustomer'),

  // The pairing screen: the search of the network, and a hub that refused this till.
  entry('mDNS: Daemon not running', 'whole', 'pair.find.noDaemon'),
  entry('mDNS: {_}', 'atStart', 'pair.find.searchFailed'),
  entry("The branch master's certificate does not match the fingerprint entered", S, 'pair.err.fingerprint'),
  entry('This device is already paired with the branch master as "{name}". A manager removes it there first', SE, 'pair.err.alreadyPaired'),

  // Equal shares another till took and holds (its drawer has the money): a manager's release of
  // its hold while it is connected, and the money left on a void order's bill, on the till that
  // holds it and on the others. A part whose dishes changed while it was being paid.
  takenBy('{device:nocolon} took {amount:word} by {modes:nocolon} on this bill and is still connected: take the rest of the bill on {_}; the outlet hub counts {_} gone in {secs:digits} s if it is not heard from again', SE, 'error.core.sharesStayUntil'),
  takenBy('{device:nocolon} took {amount:word} by {modes:nocolon} on this bill and is still connected: take the rest of the bill on {_}', SE, 'error.core.sharesStay'),
  takenBy("This till holds {amount:word} by {modes:nocolon} of this order's bill, which was voided on another device: void the order again on this till to give it back", SE, 'sync.held.here'),
  takenBy("{device:nocolon} took {amount:word} by {modes:nocolon} of this order's bill before it was voided: it is given back on {_}", SE, 'sync.held.there'),
  entry('{_:word} changed while it was being paid: look at the bill again', SE, 'error.core.partChanged'),
  entry('Another device of this outlet hub is named "{name}": choose another name, such as "{free}"', SE, 'pair.err.nameTaken'),
  // A till the outlet hub removed: the one road its refusals name.
  entry('This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it again', 'anywhere', 'error.core.removedRoad'),
  // The part another screen of this till is paying.
  entry('{who:nocolon} is paying this bill on another screen of this till', SE, 'error.core.billBusyScreen'),
  entry('This bill is being paid on another screen of this till', SE, 'error.core.billBusyScreenNobody'),
  entry('{who:nocolon} is paying {_:word} on another screen of this till', SE, 'error.core.partBusyScreen'),
  entry('{_:word} is being paid on another screen of this till', SE, 'error.core.partBusyScreenNobody'),
  // The till that opened the order did not answer the outlet hub (the override's road, naming the
  // money it had taken when last heard), or answered that it is taking the money itself.
  entry('{device:nocolon} does not answer the outlet hub and may have taken money for this order: it had taken nothing for it when last heard', S, 'error.core.heldMoneyNothing'),
  amounts('{device:nocolon} does not answer the outlet hub and may have taken money for this order: it had taken {amount:word} for it when last heard', S, 'error.core.heldMoney', ['amount']),
  amounts('{device:nocolon} is taking money for this order on its own ({amount:word} taken there that has not reached the outlet hub): take the bill on {_}', SE, 'error.core.tillTaking', ['amount']),
  entry('{device:nocolon} is taking money for this order on its own: take the bill on {_}', SE, 'error.core.tillTakingNothing'),
  // A manager's release of a part whose sale the outlet hub accepted from another till: refused
  // while that till is connected, and once it is not the sale is ended under Sync problems.
  takenBy('{device:nocolon} is taking {amount:word} by {modes:nocolon} for {_:word} and is still connected: its sale reaches this hub when it is stored there. Ask at {_}', SE, 'error.core.acceptedStays'),
  takenBy('{device:nocolon} may have taken {amount:word} by {modes:nocolon} for {_:word}: the outlet hub accepted that sale and it has not arrived. A manager ends it under Sync problems once they know what {_} took', SE, 'error.core.acceptedUnreceived'),
  // Another split of a bill whose part another device is paying (with the amount of its sale the
  // outlet hub accepted, when it did): the bill keeps its split until that part is paid or released.
  amounts('{_:word} ({amount:word}) is being paid on {device:nocolon} by {who:nocolon}: the split cannot change until it is paid or released', SE, 'error.core.splitStaysAmount', ['amount']),
  entry('{_:word} is being paid on {device:nocolon} by {who:nocolon}: the split cannot change until it is paid or released', SE, 'error.core.splitStays'),
  amounts('{_:word} ({amount:word}) is being paid on {device:nocolon}: the split cannot change until it is paid or released', SE, 'error.core.splitStaysAmountNobody', ['amount']),
  entry('{_:word} is being paid on {device:nocolon}: the split cannot change until it is paid or released', SE, 'error.core.splitStaysNobody'),
  // A close that did not name a dish the kitchen never had (another screen added it meanwhile).
  entry('Not sent to the kitchen: {dishes}. Send it, or close the order leaving it unsent', S, 'error.core.notSent'),
  // A void whose dialog showed money going back, of an order voided since on another screen or till.
  entry('This order was already voided: what it took went back with that void', S, 'error.core.voidedSince'),
  // A till's own release of a part whose sale the outlet hub accepted from it.
  takenBy('{_:word} is being paid on this till ({amount:word} by {modes:nocolon}) and the outlet hub accepted that sale: it is released once the sale reaches the hub or this till withdraws it', SE, 'error.core.ownSaleStays'),
];

const HELD_KEYS: ReadonlySet<string> = new Set([
  'error.core.heldOffline',
  'error.core.heldUnsent',
  'error.core.heldMoney',
  'error.core.heldMoneyNothing',
]);

export interface CoreMessageMatch {
  /** Position of the entry in the table, from 1. */
  row: number;
  key: string;
  params: Record<string, string>;
}

/** The first entry that matches `message`, with the parts taken from it. */
export function matchCoreMessage(message: string | null | undefined): CoreMessageMatch | null {
  if (typeof message !== 'string' || message === '') return null;
  for (let i = 0; i < CORE_MESSAGES.length; i++) {
    const e = CORE_MESSAGES[i] as Entry;
    const m = e.re.exec(message);
    if (!m) continue;
    const params: Record<string, string> = {};
    for (const [name, value] of Object.entries(m.groups ?? {})) {
      if (value !== undefined) params[name] = value;
    }
    if (e.fixed) Object.assign(params, e.fixed());
    return { row: i + 1, key: e.key, params };
  }
  return null;
}

let moneyFormat: MoneyFormat | null = null;
let modeNames: ((mode: string) => string) | null = null;

/** The outlet's money format the amounts of the core's sentences are shown in (null: as written). */
export function setMessageMoney(format: MoneyFormat | null): void {
  moneyFormat = format;
}

/** The outlet's names of its payment modes in the page's language (null: as written). */
export function setMessageModes(names: ((mode: string) => string) | null): void {
  modeNames = names;
}

/** The modes of an English sentence's list ("Card", "Card and Cash", "Card, Cash and Mada"). */
export function modesOfSentence(text: string): string[] {
  const head = text.split(', ');
  const last = head.pop() ?? '';
  const i = last.lastIndexOf(' and ');
  const tail = i >= 0 ? [last.slice(0, i), last.slice(i + ' and '.length)] : [last];
  return [...head, ...tail].filter((m) => m !== '');
}

/** The dictionary text for a known core sentence, or null. */
export function translateCoreMessage(message: string | null | undefined): string | null {
  const m = matchCoreMessage(message);
  if (!m) return null;
  const money = (CORE_MESSAGES[m.row - 1] as Entry).money ?? [];
  const params: Record<string, string> = { ...m.params };
  if (moneyFormat) for (const name of money) if (params[name] !== undefined) params[name] = moneyFormat.format(params[name]);
  for (const name of (CORE_MESSAGES[m.row - 1] as Entry).modes ?? []) {
    const said = params[name];
    if (said === undefined) continue;
    params[name] = modeList(modesOfSentence(said).map((mode) => (modeNames ? modeNames(mode) : mode)), currentLang() === 'ar');
  }
  return translate(m.key, params);
}

/** True for the sentences saying another device holds the order. */
export function isHeldMessage(message: string | null | undefined): boolean {
  const m = matchCoreMessage(message);
  return m !== null && HELD_KEYS.has(m.key);
}

/** True for the core's refusal of a void or close of an order with money taken on its bill. */
export function isTakenMessage(message: string | null | undefined): boolean {
  return typeof message === 'string' && message.includes(' taken on its bill');
}

/** True for the core's refusal of a change to a line a paid bill part (or a share held on it) holds. */
export function isPaidLineMessage(message: string | null | undefined): boolean {
  const key = matchCoreMessage(message)?.key;
  return key === 'error.core.paidLine' || key === 'error.core.paidShareLine';
}

/** True for the core's refusal of a change to a line the shares of an equal split held on the bill pay. */
export function isPaidShareLineMessage(message: string | null | undefined): boolean {
  return matchCoreMessage(message)?.key === 'error.core.paidShareLine';
}

/** True for the core's refusal of a void that would give back more, or otherwise, than its dialog showed. */
export function isPaidSinceMessage(message: string | null | undefined): boolean {
  return matchCoreMessage(message)?.key === 'error.core.paidSince';
}

/** True for the core's refusal of a void of an order voided since its dialog opened. */
export function isVoidedSinceMessage(message: string | null | undefined): boolean {
  return matchCoreMessage(message)?.key === 'error.core.voidedSince';
}

/** True for the outlet hub's refusal of a whole-order void with a bill another till was paid. */
export function isPaidElsewhereMessage(message: string | null | undefined): boolean {
  const key = matchCoreMessage(message)?.key;
  return key === 'error.core.paidElsewhere' || key === 'error.core.paidElsewhereOn';
}

/** True for the core's refusal of a whole-order void of an order with invoices (on a paired till: no return goes with it). */
export function isOrderInvoicedMessage(message: string | null | undefined): boolean {
  return matchCoreMessage(message)?.key === 'error.core.orderInvoiced';
}

/** True for the core's refusal of a void of an order that is paid (or paid and closed). */
export function isOrderPaidMessage(message: string | null | undefined): boolean {
  return matchCoreMessage(message)?.key === 'error.core.orderPaid';
}

/** The free name the outlet hub offers when it refuses a device name another of its devices goes by; null otherwise. */
export function freeNameOffered(message: string | null | undefined): string | null {
  const m = matchCoreMessage(message);
  return m?.key === 'pair.err.nameTaken' ? String(m.params.free ?? '') || null : null;
}

const RELEASE_REFUSALS: ReadonlySet<string> = new Set(['error.core.sharesStay', 'error.core.sharesStayUntil', 'error.core.acceptedStays', 'error.core.acceptedUnreceived']);

/**
 * True for the core's refusal of a release for the bill's state, which no PIN overcomes: the till
 * holding shares of the bill is connected, or the hub accepted that till's sale of the part (the
 * till still connected, or gone and the sale ended under Sync problems).
 */
export function isReleaseRefusal(message: string | null | undefined): boolean {
  const key = matchCoreMessage(message)?.key;
  return key !== undefined && RELEASE_REFUSALS.has(key);
}

const SCREEN_KEYS: ReadonlySet<string> = new Set([
  'error.core.billBusyScreen',
  'error.core.billBusyScreenNobody',
  'error.core.partBusyScreen',
  'error.core.partBusyScreenNobody',
]);

/** True for the core's refusal because another screen of this till is paying the bill or the part. */
export function isOtherScreenMessage(message: string | null | undefined): boolean {
  const key = matchCoreMessage(message)?.key;
  return key !== undefined && SCREEN_KEYS.has(key);
}

/**
 * The dictionary key of a failure's title: its kind's ("The order changed" for a conflict), but
 * "Paid on the other screen" when another screen of this till holds what was asked, where
 * nothing changed.
 */
export function errorTitleKey(error: Pick<UiError, 'code' | 'message'>): string {
  if (isOtherScreenMessage(error.message)) return 'error.otherScreen';
  return `error.${error.code}`;
}

/** The text to show for a failure: the translated sentence, else the core's own. */
export function errorText(error: Pick<UiError, 'message'>): string {
  return translateCoreMessage(error.message) ?? error.message;
}

/** As `errorText`, but an unknown "auth" refusal after a PIN reads as a wrong PIN. */
export function pinFailureText(error: Pick<UiError, 'code' | 'message'>): string {
  const known = translateCoreMessage(error.message);
  if (known !== null) return known;
  if (error.code === 'auth') return translate('login.wrongPin');
  return error.message;
}
