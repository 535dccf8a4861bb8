// One entry of the core's sync_problems answer, as the till's sync problems tab reads it and the
// demo backend writes it (the command schema's types: shared/contract).
export type { ChargeGap, SyncProblem } from '../contract';
