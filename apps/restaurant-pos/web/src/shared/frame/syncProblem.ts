// One entry of the core's sync_problems answer, as the till's sync problems tab reads it and the
// demo backend writes it.
export interface ChargeGap {
  receiptNo: string | null;
  mergedInto: string | null;
  lines: { itemCode: string; itemName: string | null; itemNameAr?: string | null; qty: string }[];
  amount: string;
}

export interface SyncProblem {
  eventId: string;
  kind: string;
  localId: string;
  label: string;
  error: string | null;
  heldBack: boolean;
  dismissible: boolean;
  putOff: boolean;
  waitsForOrder: boolean;
  createdAt: string;
  charge?: ChargeGap;
  retryable: boolean;
  refusedByHub: boolean;
  cancelRefused: boolean;
  facilityRefused: boolean;
}
