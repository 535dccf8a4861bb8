// The House Account records the billing pieces read: a customer as the credit commands answer
// it, an account's standing (the command schema's types), and the outlet's House Account
// switches from the profile.
import type { CreditView, CustomerView } from '../../shared/contract';
export type CreditCustomer = CustomerView;
/** A customer's key: the server name, else the local id. */
export function customerKey(c: Pick<CreditCustomer, 'erpName' | 'localId'>): string {
  return c.erpName ?? c.localId;
}

export type Standing = CreditView;
export interface CreditSwitches {
  on: boolean;
  newCustomer: boolean;
  facility: boolean;
  terms: boolean;
  approvals: string[];
}

/** The profile's House Account switches, each only with House Account on. */
export function creditSwitches(profile: Record<string, unknown>): CreditSwitches {
  const on = profile.creditOn === true;
  const newCustomer = on && profile.newCustomerOn === true;
  return {
    on,
    newCustomer,
    facility: newCustomer && profile.newCustomerFacility === true,
    terms: on && profile.creditTermsOn === true,
    approvals: Array.isArray(profile.creditApprovals) ? profile.creditApprovals.filter((a): a is string => typeof a === 'string') : [],
  };
}
