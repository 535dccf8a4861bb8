import { describe, expect, it, vi } from 'vitest';

// The dictionary's texts are not what is under test: translate echoes key and parameters.
const lang = { now: 'en' };
vi.mock('../i18n', () => ({
  translate: (key: string, params?: Record<string, unknown>) =>
    key === 'offline.anotherDevice' ? 'another device' : `${key}${params && Object.keys(params).length ? ' ' + JSON.stringify(params) : ''}`,
  currentLang: () => lang.now,
}));

const { CORE_MESSAGES, errorText, errorTitleKey, freeNameOffered, isHeldMessage, isOrderPaidMessage, isPaidElsewhereMessage, isPaidLineMessage, isPaidShareLineMessage, isPaidSinceMessage, isVoidedSinceMessage, isReleaseRefusal, matchCoreMessage, modesOfSentence, pinFailureText, setMessageModes, setMessageMoney, translateCoreMessage } = await import('./coreMessages');
const { moneyFormat } = await import('../helpers/money');

const P = 'Could not bill: '; // a prefix ending in a colon and a blank
const X = 'Note ';            // a prefix without a colon

type Row = [row: number, message: string, key: string | null, params?: Record<string, string>];

// For each entry: the sentence where its rule allows it, and where it does not.
const rows: Row[] = [
  [1, 'This order belongs to Till 2. The outlet hub is not reachable: until it is back this device works only on the orders it opened', 'error.core.notOwnOffline', { owner: 'Till 2' }],
  [1, P + 'This order belongs to Bar till. The outlet hub is not reachable: until it is back this device works only on the orders it opened', 'error.core.notOwnOffline', { owner: 'Bar till' }],
  [1, X + 'This order belongs to Till 2. The outlet hub is not reachable: until it is back this device works only on the orders it opened', null],
  [2, P + 'This order was opened on another device. The outlet hub is not reachable', 'error.core.notOwnOffline', { owner: 'another device' }],
  [2, X + 'This order was opened on another device. The outlet hub is not reachable', null],
  [3, 'Earlier changes to this order have not reached the outlet hub yet', 'error.core.queuedWaiting', {}],
  [3, 'xEarlier changes to this order have not reached the outlet hub yet', null],
  [4, P + 'The outlet hub refused an earlier change to this order', 'error.core.queuedRefused', {}],
  [4, 'So The outlet hub refused an earlier change to this order', null],
  [5, "The outlet hub is down and it checks a manager's PIN for this till", 'error.core.hubDownApproval', {}],
  [6, "Enter the manager's PIN again: the outlet hub has to check it for this void", 'error.core.approvalAgain', {}],
  [6, P + "Enter the manager's PIN again: the outlet hub has to check it for this void", null],
  [7, "The outlet hub did not check this manager's PIN for this till", 'error.core.noHubApproval', {}],
  [8, 'Bar till is offline and may have added items to this order', 'error.core.heldOffline', { device: 'Bar till' }],
  [8, P + 'Bar till is offline and may have added items to this order', 'error.core.heldOffline', { device: 'Bar till' }],
  [8, 'Odd:Bar till is offline and may have added items to this order', null],
  [9, 'Till 3 has changes to this order that have not reached the outlet hub yet', 'error.core.heldUnsent', { device: 'Till 3' }],
  [10, 'Refused: A manager has not confirmed this device on the outlet hub: it cannot take orders', 'error.core.unconfirmedOffline', {}],
  [11, 'x This device was removed from the outlet hub: it cannot take orders', 'error.core.removedOffline', {}],
  [12, 'A manager has not confirmed this device on the branch master yet', 'error.core.unconfirmed', {}],
  [12, 'A manager has not confirmed this device on the outlet hub yet.', 'error.core.unconfirmed', {}],
  [12, 'A manager has not confirmed this device on the server yet', null],
  [13, 'Till 4 opened this order and is not connected to the outlet hub', 'error.core.ownerOffline', { till: 'Till 4' }],
  [14, 'Cannot seat: table T5 has no free seats: 4 guests on 4 seats', 'error.core.noSeats', { used: '4', seats: '4' }],
  [14, 'table T5 has no free seats: four guests on 4 seats', null],
  [15, 'This outlet cannot complete service provider orders yet', 'error.core.noProviderMode', {}],
  [16, 'Provider tender is for orders a service provider completes', 'error.core.providerModeTender', {}],
  [17, 'An order is completed for its provider or paid, not both', 'error.core.providerMixed', {}],
  [18, 'Too many sign-in attempts. Wait a few minutes and try again.', 'setup.error.slowDown', {}],
  [18, P + 'Too many sign-in attempts. Wait a few minutes and try again.', null],
  [19, 'A phone or tablet cannot be confirmed as a restaurant till', 'error.core.phoneAsTill', {}],
  [20, 'Choose a manager and enter the PIN', 'error.core.pinNeeded', {}],
  [20, 'Choose a manager and enter the PIN.', null],
  [21, 'Too many attempts, try again in 30 s', 'error.core.pinLocked', { secs: '30' }],
  [21, 'PIN refused: Too many attempts, try again in 30 s', 'error.core.pinLocked', { secs: '30' }],
  [21, 'Too many attempts, try again in 30 s or later', null],
  [21, 'PIN refused Too many attempts, try again in 30 s', null],
  [22, 'Too many wrong PINs from this device, try again in 120 s', 'error.core.pinLockedDevice', { secs: '120' }],
  [23, 'Cannot bill: Open the day first: enter the opening cash on Day Open', 'dayOpen.notOpen', {}],
  [24, 'Close the earlier day in Day Close first, or a manager lets billing continue into it: 2025-03-06', 'dayOpen.notClosed', { date: '2025-03-06' }],
  [25, "Day already opened and closed for Counter 1 on 07-03-2025: opening it again needs a manager's PIN and a reason", 'dayOpen.reopen', { counter: 'Counter 1', date: '07-03-2025' }],
  [26, 'Day already opened for Counter 1 on 07-03-2025', 'dayOpen.alreadyOpen', { counter: 'Counter 1', date: '07-03-2025' }],
  [26, 'Day already opened for Counter 1 on 07-03-2025 today', null],
  [27, 'The day of 06-03-2025 is still open on Counter 2: close it in Day Close first', 'dayOpen.stillOpen', { date: '06-03-2025', counter: 'Counter 2' }],
  [28, "Enter the customer's mobile number", 'credit.newCustomer.mobileRequired', {}],
  [28, "Enter the customer's mobile number please", null],
  [29, 'New customer is not available at this outlet: update tavelo_restaurant on ERPNext', 'credit.newCustomer.off', {}],
  [30, P + 'House Account is not switched on at this outlet', 'credit.newCustomer.facilityOff', {}],
  [31, 'Enter the mobile number to switch on the House Account', 'credit.newCustomer.facilityNeedsMobile', {}],
  [32, 'Location must be one line', 'credit.newCustomer.locationOneLine', {}],
  [33, 'Talabat is shared by the company: only a System Manager changes its prices', 'admin.sharedProvider', { provider: 'Talabat' }],
  [34, 'Update tavelo_restaurant on ERPNext to add sizes from the till', 'admin.sizes.serverOld', {}],
  [35, P + 'An item with sizes has 2 to 6 sizes', 'admin.sizes.problem.too_few', {}],
  [36, 'An item has at most 6 sizes', 'admin.sizes.problem.too_many', {}],
  [37, "Enter each size's name", 'admin.sizes.problem.name_required', {}],
  [38, 'Two sizes have the same name', 'admin.sizes.problem.duplicate_name', {}],
  [39, 'Choose one default size', 'admin.sizes.problem.one_default', {}],
  [40, "A size's price is not a price in this currency", 'admin.sizes.problem.bad_price', {}],
  [41, "A size's price cannot be below zero", 'admin.sizes.problem.negative_price', {}],
  [42, "The default size's price is the item's default price", 'admin.sizes.problem.default_price_mismatch', {}],
  [43, 'A size would cost less than zero on a channel with a lower price', 'admin.sizes.problem.negative_channel_price', {}],
  [44, 'credit_facility@C-0001 needs approval', 'credit.newCustomer.facilityAgain', {}],
  [44, 'x credit_facility@C-0001', null],
  [45, 'Cash goes back only for a part settled in cash at a till: refund it in another mode, or credit it to the House Account', 'credit.cancel.cashOnlyForCash', {}],
  // The paid dish and the paid order, without the internal ids the core's sentences carry.
  [46, 'Conflict: item ORD-01A2-L0 is on a bill part already paid: refund it with a return invoice', 'error.core.paidLine', {}],
  [46, 'item L1 is on a bill part already paid: its qty cannot change; add more as a new item', 'error.core.paidLine', {}],
  [46, 'Conflict: the item ORD-01A2-L0 is on a bill part already paid', null],
  [46, 'Conflict: item L1 is on a bill part already paid: refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)', 'error.core.paidLine', {}],
  // A share of an equal split held before its invoice: no return to make.
  [47, 'Conflict: item ORD-01A2-L0 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives back the shares taken, or take the rest of the bill', 'error.core.paidShareLine', {}],
  [47, 'Conflict: the item ORD-01A2-L0 is on a bill paid in equal parts', null],
  [48, 'Conflict: item ORD-01A2-L2 is shared and partly invoiced; refund it with a return invoice', 'error.core.paidLine', {}],
  [49, 'Conflict: order ORD-01A2 is paid; refund it with a return invoice', 'error.core.orderPaid', {}],
  [49, 'Conflict: order ORD-01A2 is closed; refund it with a return invoice', 'error.core.orderPaid', {}],
  [49, 'Conflict: order ORD-01A2 is void; refund it with a return invoice', null],
  [50, 'Conflict: order ORD-01A2 has invoices; refund them with return invoices instead', 'error.core.orderInvoiced', {}],
  [50, 'Conflict: order ORD-01A2 has invoices', null],
  // The outlet hub's refusal of another till's paid bill, and a void whose dialog showed less going back.
  [51, 'Conflict: order ORD-01A2 has a bill paid on another till (Counter 2): void the dishes not yet paid, and refund the paid bill with a return in ERPNext', 'error.core.paidElsewhereOn', { till: 'Counter 2' }],
  [51, 'Conflict: order ORD-01A2 has a bill paid on another till (Terrace till (2), جهاز الشرفة): void the dishes not yet paid, and refund the paid bill with a return in ERPNext', 'error.core.paidElsewhereOn', { till: 'Terrace till (2), جهاز الشرفة' }],
  [51, 'Conflict: order ORD-01A2 has a bill paid on another till: void the dishes not yet paid, and refund the paid bill with a return in ERPNext', null],
  [52, 'Conflict: order ORD-01A2 has a bill paid on another till: void the dishes not yet paid, and refund the paid bill with a return in ERPNext', 'error.core.paidElsewhere', {}],
  [52, 'Conflict: order ORD-01A2 has receipts of another till: void it on the till that took them, which returns them', null],
  [53, 'Conflict: Part of this order was paid since: look at the void again', 'error.core.paidSince', {}],
  [53, 'Part of this order was paid since: look at the void again', 'error.core.paidSince', {}],
  [53, 'Conflict: Part of this order was paid: look at the void again', null],
  // The payment dialog's refusals, as settle_bill and reserve_bill_part give them.
  [54, 'Payments 50.00 and House Account 20.00 do not match the amount due 77.05', 'error.core.paymentsCreditDue', { paid: '50.00', credit: '20.00', due: '77.05' }],
  [55, 'Payments 71.30 do not match the amount due 77.05', 'error.core.paymentsDue', { paid: '71.30', due: '77.05' }],
  [55, 'Could not pay: Payments 71.30 do not match the amount due 77.05', 'error.core.paymentsDue', { paid: '71.30', due: '77.05' }],
  [55, 'Payments 71.30 do not match the amount due 77.05 or more', null],
  [56, 'Cash handed over is less than the cash payment', 'error.core.shortCash', {}],
  [57, 'Change can only be given when paying with cash', 'error.core.changeNeedsCash', {}],
  [58, 'A payment must be more than zero', 'error.core.paymentNotPositive', {}],
  [59, 'Bank Transfer is not a payment mode of this outlet', 'error.core.unknownMode', { mode: 'Bank Transfer' }],
  [60, 'A bill takes at most 10 payment rows: pay the rest with a mode and reference it already has', 'error.core.tooManyRows', { max: '10' }],
  [61, 'A payment reference is at most 140 characters of text', 'error.core.badReference', { max: '140' }],
  [62, 'This order has no service provider', 'error.core.noProvider', {}],
  [63, 'Conflict: order ORD-01A2 is paid', 'error.core.orderSettled', {}],
  [63, 'Conflict: order ORD-01A2 is closed', 'error.core.orderSettled', {}],
  [64, 'Conflict: order ORD-01A2 is void', 'error.core.orderVoided', {}],
  [64, 'Conflict: order ORD-01A2 is cancelled', 'error.core.orderVoided', {}],
  [65, 'Conflict: part of this bill is already paid', 'error.core.partPaid', {}],
  [66, 'Conflict: bill-2 is already paid', 'error.core.partPaid', {}],
  [66, 'Conflict: the bill-2 is already paid', null],
  [67, 'Bill part share-3 not found', 'error.core.partGone', {}],
  [68, 'A dish cannot be shared as asked', 'error.core.shareRefused', {}],
  [69, 'Conflict: This bill is being paid on Counter 2 by Amal Rahman (as last seen; the outlet hub is not reachable)', 'error.core.billBusyStale', { device: 'Counter 2', who: 'Amal Rahman' }],
  [70, 'Conflict: This bill is being paid on Counter 2 by Amal Rahman', 'error.core.billBusy', { device: 'Counter 2', who: 'Amal Rahman' }],
  [70, 'This bill is being paid on جهاز الكاشير by مريم قاسم', 'error.core.billBusy', { device: 'جهاز الكاشير', who: 'مريم قاسم' }],
  [71, 'Conflict: bill-1 is being paid on Bar till by bilal@olaya-bistro.test (as last seen; the outlet hub is not reachable)', 'error.core.partBusyStale', { device: 'Bar till', who: 'bilal@olaya-bistro.test' }],
  [72, 'Conflict: bill-1 is being paid on Bar till by Bilal Karim', 'error.core.partBusy', { device: 'Bar till', who: 'Bilal Karim' }],
  [72, 'Conflict: bill-1 is being paid on Bar till', null],
  [73, 'An order a service provider completes cannot go on House Account', 'error.core.providerNoCredit', {}],
  [74, 'A prepaid QR order cannot go on House Account', 'error.core.prepaidNoCredit', {}],
  [75, 'House Account is not available on this till yet', 'error.core.creditNotYet', {}],
  [76, 'House Account is not switched on for this outlet', 'credit.newCustomer.facilityOff', {}],
  [77, 'House Account needs a named customer', 'error.core.namedCustomer', {}],
  [78, 'Maryam Qasim is not enabled for House Account', 'error.core.customerNotEnabled', { customer: 'Maryam Qasim' }],
  [79, 'The House Account amount must be more than zero', 'error.core.creditNotPositive', {}],
  [80, "An equal split is one bill: it goes on one customer's House Account only", 'error.core.creditOneCustomer', {}],
  // The pairing screen: the network search that failed, and a hub that refused this till.
  [81, 'mDNS: Daemon not running', 'pair.find.noDaemon', {}],
  [82, 'mDNS: Daemon not running yet', 'pair.find.searchFailed', {}],
  [82, 'mDNS: Access denied', 'pair.find.searchFailed', {}],
  [82, 'mDNS: Interrupted system call', 'pair.find.searchFailed', {}],
  [82, 'The search said mDNS: Access denied', null],
  [83, "The branch master's certificate does not match the fingerprint entered. Compare it with the one shown on the master.", 'pair.err.fingerprint', {}],
  [84, 'This device is already paired with the branch master as "Counter 2". A manager removes it there first', 'pair.err.alreadyPaired', { name: 'Counter 2' }],
  // A release refused while the till that took shares of the bill is connected, as the outlet hub
  // says it on itself and through a paired till.
  [86, 'Conflict: Till A took 64.40 by Card on this bill and is still connected: take the rest of the bill on Till A', 'error.core.sharesStay', { device: 'Till A', amount: '64.40', modes: 'Card' }],
  [86, 'The outlet hub refused: Conflict: Terrace till took 31.05 by Card and Cash on this bill and is still connected: take the rest of the bill on Terrace till', 'error.core.sharesStay', { device: 'Terrace till', amount: '31.05', modes: 'Card and Cash' }],
  [86, 'كاشير الشرفة took 12.500 by Card, Cash and House Account on this bill and is still connected: take the rest of the bill on كاشير الشرفة', 'error.core.sharesStay', { device: 'كاشير الشرفة', amount: '12.500', modes: 'Card, Cash and House Account' }],
  [86, 'Conflict: Till A took 64.40 by Card on this bill: take the rest of the bill on Till A', null],
  // The same refusal of another till, with when the hub counts it gone if it goes quiet.
  [85, 'Conflict: Counter 2 took 64.40 by Card on this bill and is still connected: take the rest of the bill on Counter 2; the outlet hub counts Counter 2 gone in 87 s if it is not heard from again', 'error.core.sharesStayUntil', { device: 'Counter 2', amount: '64.40', modes: 'Card', secs: '87' }],
  [85, 'كاشير الشرفة took 12.500 by Card and Cash on this bill and is still connected: take the rest of the bill on كاشير الشرفة; the outlet hub counts كاشير الشرفة gone in 120 s if it is not heard from again', 'error.core.sharesStayUntil', { device: 'كاشير الشرفة', amount: '12.500', modes: 'Card and Cash', secs: '120' }],
  // The money of shares left on a void order's bill, on the till that holds it and on the others.
  [87, "This till holds 64.40 by Card of this order's bill, which was voided on another device: void the order again on this till to give it back", 'sync.held.here', { amount: '64.40', modes: 'Card' }],
  [87, "Note This till holds 64.40 by Card of this order's bill, which was voided on another device: void the order again on this till to give it back", null],
  [88, "Till A took 64.40 by Card and Cash of this order's bill before it was voided: it is given back on Till A", 'sync.held.there', { device: 'Till A', amount: '64.40', modes: 'Card and Cash' }],
  [88, "Till A took 64.40 by Card of this order's bill: it is given back on Till A", null],
  // A part whose dishes changed while it was being paid (the one road its amount did not show).
  [89, 'Conflict: bill-2 changed while it was being paid: look at the bill again', 'error.core.partChanged', {}],
  [89, 'Could not pay: part-1 changed while it was being paid: look at the bill again', 'error.core.partChanged', {}],
  [89, 'Conflict: bill-2 changed: look at the bill again', null],
  // The pairing form: a device name another device of the hub goes by, with the free one offered.
  [90, 'Another device of this outlet hub is named "Counter 2": choose another name, such as "Counter 3"', 'pair.err.nameTaken', { name: 'Counter 2', free: 'Counter 3' }],
  [90, 'The outlet hub refused: Another device of this outlet hub is named "كاشير الشرفة": choose another name, such as "Counter 1"', 'pair.err.nameTaken', { name: 'كاشير الشرفة', free: 'Counter 1' }],
  [90, 'Another device of this outlet hub is named "Counter 2"', null],
  // A removed till's refusals, alone or with the shift that stays open.
  [91, 'This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it again', 'error.core.removedRoad', {}],
  [91, 'This till was removed from the outlet hub: give back what it holds, close its day, then unpair it and pair it again (shift SH-0001 is open)', 'error.core.removedRoad', {}],
  [91, 'not authorised (403): This till was removed from the branch master; pair it again', null],
  [92, 'Conflict: Amal Rahman is paying this bill on another screen of this till', 'error.core.billBusyScreen', { who: 'Amal Rahman' }],
  [92, 'Conflict: مريم قاسم is paying this bill on another screen of this till', 'error.core.billBusyScreen', { who: 'مريم قاسم' }],
  [93, 'Conflict: This bill is being paid on another screen of this till', 'error.core.billBusyScreenNobody', {}],
  [94, 'Conflict: Amal Rahman is paying bill-2 on another screen of this till', 'error.core.partBusyScreen', { who: 'Amal Rahman' }],
  [95, 'Conflict: bill-2 is being paid on another screen of this till', 'error.core.partBusyScreenNobody', {}],
  [95, 'Conflict: bill-2 is being paid on another screen of this till by Amal', null],
  [96, 'Conflict: Till A does not answer the outlet hub and may have taken money for this order: it had taken nothing for it when last heard. Take the bill on Till A once it is back, or a manager overrides with a PIN and a reason', 'error.core.heldMoneyNothing', { device: 'Till A' }],
  [97, 'Conflict: Till A does not answer the outlet hub and may have taken money for this order: it had taken 125.35 for it when last heard. Take the bill on Till A once it is back, or a manager overrides with a PIN and a reason', 'error.core.heldMoney', { device: 'Till A', amount: '125.35' }],
  [97, 'كاشير الشرفة does not answer the outlet hub and may have taken money for this order: it had taken 12.500 for it when last heard', 'error.core.heldMoney', { device: 'كاشير الشرفة', amount: '12.500' }],
  [97, 'Odd:Till A does not answer the outlet hub and may have taken money for this order: it had taken 3.45 for it when last heard', null],
  [98, 'Conflict: Till A is taking money for this order on its own (125.35 taken there that has not reached the outlet hub): take the bill on Till A', 'error.core.tillTaking', { device: 'Till A', amount: '125.35' }],
  [98, 'Odd:Till A is taking money for this order on its own (125.35 taken there that has not reached the outlet hub): take the bill on Till A', null],
  [99, 'Conflict: Till A is taking money for this order on its own: take the bill on Till A', 'error.core.tillTakingNothing', { device: 'Till A' }],
  [100, 'Conflict: Till A is taking 125.35 by Card for bill-2 and is still connected: its sale reaches this hub when it is stored there. Ask at Till A', 'error.core.acceptedStays', { device: 'Till A', amount: '125.35', modes: 'Card' }],
  [101, 'The outlet hub refused: Conflict: كاشير الشرفة may have taken 64.40 by Card and Cash for part-1: the outlet hub accepted that sale and it has not arrived. A manager ends it under Sync problems once they know what كاشير الشرفة took', 'error.core.acceptedUnreceived', { device: 'كاشير الشرفة', amount: '64.40', modes: 'Card and Cash' }],
  // Another split asked for while a part of the standing one is being paid.
  [102, 'Conflict: bill-2 (125.35) is being paid on Till A by Bilal Karim: the split cannot change until it is paid or released', 'error.core.splitStaysAmount', { amount: '125.35', device: 'Till A', who: 'Bilal Karim' }],
  [103, 'Conflict: bill-2 is being paid on كاشير الشرفة by مريم قاسم: the split cannot change until it is paid or released', 'error.core.splitStays', { device: 'كاشير الشرفة', who: 'مريم قاسم' }],
  [104, 'The outlet hub refused: Conflict: seat-3 (47.15) is being paid on Terrace till (2): the split cannot change until it is paid or released', 'error.core.splitStaysAmountNobody', { amount: '47.15', device: 'Terrace till (2)' }],
  [105, 'Conflict: bill-1 is being paid on Till A: the split cannot change until it is paid or released', 'error.core.splitStaysNobody', { device: 'Till A' }],
  [105, 'Conflict: bill-1 is being paid on Till A: the split cannot change', null],
  [106, 'Conflict: Not sent to the kitchen: Laban x2. Send it, or close the order leaving it unsent', 'error.core.notSent', { dishes: 'Laban x2' }],
  [106, 'The outlet hub refused: Conflict: Not sent to the kitchen: Laban x2, Water x1. Send it, or close the order leaving it unsent', 'error.core.notSent', { dishes: 'Laban x2, Water x1' }],
  [106, 'Not sent to the kitchen: Laban x2', null],
  // A second void of an order already voided: never said as a payment since.
  [107, 'Conflict: This order was already voided: what it took went back with that void', 'error.core.voidedSince', {}],
  [107, 'The outlet hub refused: Conflict: This order was already voided: what it took went back with that void', 'error.core.voidedSince', {}],
  [107, 'Note This order was already voided: what it took went back with that void', null],
  [108, 'The outlet hub refused: Conflict: bill-2 is being paid on this till (125.35 by Card) and the outlet hub accepted that sale: it is released once the sale reaches the hub or this till withdraws it', 'error.core.ownSaleStays', { amount: '125.35', modes: 'Card' }],
  [108, 'Conflict: part-2 is being paid on this till (12.500 by Card and Cash) and the outlet hub accepted that sale: it is released once the sale reaches the hub or this till withdraws it', 'error.core.ownSaleStays', { amount: '12.500', modes: 'Card and Cash' }],
];

describe('translateCoreMessage', () => {
  it('knows the refusals of a whole-order void that are the order\'s state: paid elsewhere, or paid', () => {
    const named = 'Conflict: order O-1 has a bill paid on another till (Counter 2): void the dishes not yet paid, and refund the paid bill with a return in ERPNext';
    const unnamed = 'Conflict: order O-1 has a bill paid on another till: void the dishes not yet paid, and refund the paid bill with a return in ERPNext';
    const paid = 'Conflict: order O-1 is closed; refund it with a return invoice';
    expect([named, unnamed, paid, undefined].map((m) => [isPaidElsewhereMessage(m), isOrderPaidMessage(m)])).toEqual([
      [true, false],
      [true, false],
      [false, true],
      [false, false],
    ]);
  });

  it('has the 108 entries', () => {
    expect(CORE_MESSAGES).toHaveLength(108);
  });

  // The modes a share was taken in, each by the outlet's name in the language of the moment,
  // joined as that language joins a list.
  it.each([
    ['en', 'Conflict: Till A took 64.40 by Card and Cash on this bill and is still connected: take the rest of the bill on Till A', 'error.core.sharesStay {"device":"Till A","amount":"SAR\u00a064.40","modes":"Card and Cash"}'],
    ['ar', 'Conflict: Till A took 64.40 by Card and Cash on this bill and is still connected: take the rest of the bill on Till A', 'error.core.sharesStay {"device":"Till A","amount":"\u2068ر.س\u2069\u00a064.40","modes":"بطاقة ونقدًا"}'],
    ['ar', "Till A took 64.40 by Card, Cash and Mada of this order's bill before it was voided: it is given back on Till A", 'sync.held.there {"device":"Till A","amount":"\u2068ر.س\u2069\u00a064.40","modes":"بطاقة، نقدًا وMada"}'],
    ['en', "This till holds 1250.5 by Cash of this order's bill, which was voided on another device: void the order again on this till to give it back", 'sync.held.here {"amount":"SAR\u00a01,250.50","modes":"Cash"}'],
  ])('%s: %s', (now, message, shown) => {
    lang.now = now;
    setMessageMoney(moneyFormat({ code: 'SAR', symbol: 'SAR', symbolAr: 'ر.س', precision: 2, numberFormat: '#,###.##' }));
    const arabic: Record<string, string> = { Card: 'بطاقة', Cash: 'نقدًا' };
    setMessageModes((mode) => (now === 'ar' ? (arabic[mode] ?? mode) : mode));
    try {
      expect(translateCoreMessage(message)).toBe(shown);
    } finally {
      setMessageMoney(null);
      setMessageModes(null);
      lang.now = 'en';
    }
  });

  it.each([
    ['Card', ['Card']],
    ['Card and Cash', ['Card', 'Cash']],
    ['Card, Cash and House Account', ['Card', 'Cash', 'House Account']],
    ['Bank Transfer, Mada and Card', ['Bank Transfer', 'Mada', 'Card']],
  ])('reads the modes "%s"', (said, modes) => {
    expect(modesOfSentence(said)).toEqual(modes);
  });

  it.each([
    ['Another device of this outlet hub is named "Counter 2": choose another name, such as "Counter 3"', 'Counter 3'],
    ['Validation: Another device of this outlet hub is named "counter 1": choose another name, such as "Counter 2"', 'Counter 2'],
    ['This device is already paired with the branch master as "Counter 2". A manager removes it there first', null],
    [undefined, null],
  ])('reads the free name the hub offers in %s', (message, free) => {
    expect(freeNameOffered(message)).toBe(free);
  });

  // A release refused for the bill's state is said in the dialog with the PIN pad closed; any
  // other refusal (a wrong PIN among them) stays the PIN's.
  it.each([
    ['Conflict: Till A took 64.40 by Card on this bill and is still connected: take the rest of the bill on Till A', true],
    ['Conflict: Till A took 64.40 by Card on this bill and is still connected: take the rest of the bill on Till A; the outlet hub counts Till A gone in 9 s if it is not heard from again', true],
    ['Conflict: Till A is taking 125.35 by Card for bill-2 and is still connected: its sale reaches this hub when it is stored there. Ask at Till A', true],
    ['The outlet hub refused: Conflict: Till A may have taken 125.35 by Card for bill-2: the outlet hub accepted that sale and it has not arrived. A manager ends it under Sync problems once they know what Till A took', true],
    ['Conflict: equal parts of this bill are paid on this till: finish the bill here', false],
    ['Auth: Wrong PIN', false],
    [undefined, false],
  ])('knows the release refused for the bill state in %s', (message, refused) => {
    expect(isReleaseRefusal(message)).toBe(refused);
  });

  it.each(rows)('entry %i: %j → %s', (row, message, key, params) => {
    const m = matchCoreMessage(message);
    if (key === null) {
      expect(m?.row ?? null).not.toBe(row);
      return;
    }
    expect(m).toEqual({ row, key, params });
    expect(translateCoreMessage(message)).toBe(`${key}${Object.keys(params ?? {}).length ? ' ' + JSON.stringify(params) : ''}`);
  });

  // Amounts in the outlet's money format once it is set, in the language of the moment.
  it.each([
    ['en', 'Payments 71.30 do not match the amount due 77.05', 'error.core.paymentsDue {"paid":"SAR\u00a071.30","due":"SAR\u00a077.05"}'],
    ['ar', 'Payments 71.30 do not match the amount due 77.05', 'error.core.paymentsDue {"paid":"\u2068ر.س\u2069\u00a071.30","due":"\u2068ر.س\u2069\u00a077.05"}'],
    ['en', 'Payments 1250.5 and House Account 20 do not match the amount due 1300', 'error.core.paymentsCreditDue {"paid":"SAR\u00a01,250.50","credit":"SAR\u00a020.00","due":"SAR\u00a01,300.00"}'],
    ['ar', 'Bank Transfer is not a payment mode of this outlet', 'error.core.unknownMode {"mode":"Bank Transfer"}'],
  ])('%s: %s', (now, message, shown) => {
    lang.now = now;
    setMessageMoney(moneyFormat({ code: 'SAR', symbol: 'SAR', symbolAr: 'ر.س', precision: 2, numberFormat: '#,###.##' }));
    try {
      expect(translateCoreMessage(message)).toBe(shown);
    } finally {
      setMessageMoney(null);
      lang.now = 'en';
    }
  });

  it('gives null for unknown sentences', () => {
    expect(translateCoreMessage('The printer caught fire')).toBeNull();
    expect(translateCoreMessage('')).toBeNull();
  });

  it('shows the core words when nothing matches, and a wrong PIN for unknown auth failures', () => {
    expect(errorText({ message: 'Disk full' })).toBe('Disk full');
    expect(errorText({ message: 'Location must be one line' })).toBe('credit.newCustomer.locationOneLine');
    expect(pinFailureText({ code: 'auth', message: 'Wrong PIN' })).toBe('login.wrongPin');
    expect(pinFailureText({ code: 'auth', message: 'Too many attempts, try again in 5 s' })).toBe('error.core.pinLocked {"secs":"5"}');
    expect(pinFailureText({ code: 'validation', message: 'Wrong PIN' })).toBe('Wrong PIN');
  });

  it('knows the refusal of a void whose dialog showed other money going back', () => {
    expect(isPaidSinceMessage('Conflict: Part of this order was paid since: look at the void again')).toBe(true);
    expect(isPaidSinceMessage('Conflict: order O-1 has 81.65 taken on its bill: take the rest of the bill, or a manager voids it to refund it')).toBe(false);
    expect(isPaidSinceMessage(undefined)).toBe(false);
  });

  it('knows the refusals of a dish a paid bill holds, and of one shares held on the bill pay', () => {
    const invoiced = 'Conflict: item L1 is on a bill part already paid: refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)';
    const held = 'Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives back the shares taken, or take the rest of the bill';
    expect([isPaidLineMessage(invoiced), isPaidShareLineMessage(invoiced)]).toEqual([true, false]);
    expect([isPaidLineMessage(held), isPaidShareLineMessage(held)]).toEqual([true, true]);
    expect([isPaidLineMessage('Conflict: order O-1 is paid; refund it with a return invoice'), isPaidShareLineMessage(undefined)]).toEqual([false, false]);
  });

  it('knows held messages', () => {
    expect(isHeldMessage('Bar till is offline and may have added items to this order')).toBe(true);
    expect(isHeldMessage(P + 'Till 3 has changes to this order that have not reached the outlet hub yet')).toBe(true);
    expect(isHeldMessage('Earlier changes to this order have not reached the outlet hub yet')).toBe(false);
    // A till that does not answer may have taken money: the override's road. One that answers it is
    // taking the money is not overridden.
    expect(isHeldMessage('Conflict: Till A does not answer the outlet hub and may have taken money for this order: it had taken 3.45 for it when last heard')).toBe(true);
    expect(isHeldMessage('Conflict: Till A does not answer the outlet hub and may have taken money for this order: it had taken nothing for it when last heard')).toBe(true);
    expect(isHeldMessage('Conflict: Till A is taking money for this order on its own: take the bill on Till A')).toBe(false);
  });
});

describe("a refusal's title", () => {
  // Another screen of this till paying the bill or the part changed nothing: never "The order changed".
  it.each<[string, string, string]>([
    ['conflict', 'Amal Rahman is paying this bill on another screen of this till', 'error.otherScreen'],
    ['conflict', 'This bill is being paid on another screen of this till', 'error.otherScreen'],
    ['conflict', 'مريم قاسم is paying bill-2 on another screen of this till', 'error.otherScreen'],
    ['conflict', 'Conflict: bill-2 is being paid on another screen of this till', 'error.otherScreen'],
    ['conflict', 'This part of the bill is already paid', 'error.conflict'],
    ['conflict', 'Earlier changes to this order have not reached the outlet hub yet', 'error.conflict'],
    ['validation', 'Choose a manager and enter the PIN', 'error.validation'],
  ])('%s "%s" is titled %s', (code, message, key) => {
    expect(errorTitleKey({ code: code as 'conflict', message })).toBe(key);
  });
});

describe('a void refused as the order was voided since', () => {
  it.each<[string, boolean, boolean]>([
    ['Conflict: This order was already voided: what it took went back with that void', true, false],
    ['Conflict: Part of this order was paid since: look at the void again', false, true],
  ])('%s', (message, voided, paidSince) => {
    expect(isVoidedSinceMessage(message)).toBe(voided);
    expect(isPaidSinceMessage(message)).toBe(paidSince);
  });
});
