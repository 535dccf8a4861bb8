import { describe, expect, it } from 'vitest';
import type { ErrorCode } from '../frame/uiError';
import { beforePin } from './beforePin';

const REFUSED_EARLIER =
  'Conflict: The outlet hub refused an earlier change to this order: nothing more is added to it or sent to the kitchen from this device until a manager deals with it under Sync problems (the hub said: Validation: line L4 not found)';

describe("what a manager-PIN dialog does with its command's check, before the PIN", () => {
  it.each<[string, ErrorCode | null, string, 'pin' | 'refused']>([
    // The check says the command would go: the PIN pad.
    ['the command would go', null, '', 'pin'],
    // Refusals no PIN changes: said in place of the pad.
    ['a change of the order the hub refused waits in the outbox', 'conflict', REFUSED_EARLIER, 'refused'],
    ['the order is paid', 'conflict', 'Conflict: order ORD-0042 is paid; refund it with a return invoice', 'refused'],
    ['the order is closed', 'conflict', 'Conflict: order ORD-0042 is closed; refund it with a return invoice', 'refused'],
    ['a paired till took a bill of it', 'conflict', 'Conflict: order ORD-0042 has a bill paid on another till (Counter 2): void the dishes not yet paid, and refund the paid bill with a return in ERPNext', 'refused'],
    ['it has invoices on a paired till', 'conflict', 'Conflict: order ORD-0042 has invoices; refund them with return invoices instead', 'refused'],
    ['another device is paying the bill', 'conflict', 'Conflict: This bill is being paid on Counter 2 by Bilal Karim', 'refused'],
    ['a dish on a paid part', 'conflict', 'Conflict: item L2 is on a bill part already paid: refund it with a return invoice in ERPNext (a House Account bill is cancelled on the House Account screen)', 'refused'],
    ['the order is not here', 'not_found', 'Not found: order ORD-0042', 'refused'],
    ['the till is not set up', 'not_configured', 'Set up this till with an outlet first', 'refused'],
    // A manager's release of another device's hold that no PIN lets go: that till's money stays there.
    ['the releasing till took shares and is connected', 'conflict', 'Conflict: Terrace till took 64.40 by Card on this bill and is still connected: take the rest of the bill on Terrace till; the outlet hub counts Terrace till gone in 87 s if it is not heard from again', 'refused'],
    ['the hub itself took shares', 'conflict', 'Conflict: Counter 1 took 64.40 by Cash on this bill and is still connected: take the rest of the bill on Counter 1', 'refused'],
    ['the hub accepted that till\'s sale and it is connected', 'conflict', 'Conflict: Terrace till is taking 125.35 by Card for bill-2 and is still connected: its sale reaches this hub when it is stored there. Ask at Terrace till', 'refused'],
    ['the hub accepted that till\'s sale and it is gone', 'conflict', 'Conflict: Terrace till may have taken 125.35 by Card for bill-2: the outlet hub accepted that sale and it has not arrived. A manager ends it under Sync problems once they know what Terrace till took', 'refused'],
    // Refusals that ask for the manager: the PIN pad.
    ['money taken only a manager refunds', 'conflict', 'Conflict: order ORD-0042 has 64.40 taken on its bill: take the rest of the bill, or a manager voids it to refund it', 'pin'],
    ['a dish the kitchen has', 'validation', 'Validation: approved_by is required: items the kitchen has are voided with a manager PIN', 'pin'],
    ['the PIN for this void', 'permission', "Enter the manager's PIN to approve this void", 'pin'],
    ['the hub checks the PIN again', 'permission', "Enter the manager's PIN again: the outlet hub has to check it for this void", 'pin'],
    ['the hub did not check the PIN', 'conflict', "The outlet hub did not check this manager's PIN for this till: void it again with the manager's PIN", 'pin'],
    ['a manager chosen and no PIN', 'validation', 'Choose a manager and enter the PIN', 'pin'],
    ['a device offline may have taken money: a manager overrides its hold', 'conflict', 'Conflict: Terrace till is offline and may have added items to this order', 'pin'],
    ['a wrong PIN', 'auth', 'Wrong PIN', 'pin'],
    ['a manager without the role', 'permission', 'Permission: Ahmed Saleh may not approve voids (needs the Restaurant Manager role)', 'pin'],
    // Earlier changes still on their way go first with the command itself: the PIN pad.
    ['earlier changes not sent yet', 'conflict', 'Conflict: Earlier changes to this order have not reached the outlet hub yet: they go first. Try again in a moment', 'pin'],
    // A check that could not be made: the command decides.
    ['the hub not reached', 'offline', 'outlet hub not reached', 'pin'],
    ['the core failed', 'internal', 'database error: disk I/O error', 'pin'],
    ['the till is locked', 'locked', 'Locked: sign in first', 'pin'],
  ])('%s', (_what, code, message, expected) => {
    expect(beforePin(code === null ? { ok: true } : { ok: false, code, message })).toBe(expected);
  });
});
