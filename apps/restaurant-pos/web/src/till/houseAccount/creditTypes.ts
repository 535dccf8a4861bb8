// The House Account records the billing pieces read: a customer as the credit commands answer
// it, an account's standing, and the outlet's House Account switches from the profile.
export interface CreditCustomer {
  localId: string;
  erpName: string | null;
  customerName: string;
  mobileNo: string | null;
  creditEnabled?: boolean | null;
  overdue?: string | null;
  oldestUnpaid?: string | null;
}

/** A customer's key: the server name, else the local id. */
export function customerKey(c: Pick<CreditCustomer, 'erpName' | 'localId'>): string {
  return c.erpName ?? c.localId;
}

export interface Standing {
  customerKey: string;
  limit: string | null;
  outstanding: string | null;
  available: string | null;
  unknown: boolean;
  asOf: string | null;
  offline: boolean;
  /** Left out when the server did not tell. */
  overdue?: string | null;
  oldestUnpaid?: string | null;
}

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
