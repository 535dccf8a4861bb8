// The types of contract-check.mjs, for the tests in src/ that use it.
export declare const CONTRACT_SCHEMA: string;
export interface Contract {
  readonly document: Record<string, unknown>;
  /** Every command the schema describes. */
  readonly names: string[];
  /** The problems of one command: its arguments as sent, and its answer (`ok`) or failure. */
  command(name: string, args: unknown, ok: boolean, value: unknown): string[];
  hubMethod(name: string, args: unknown, ok: boolean, value: unknown): string[];
}
export declare function loadContract(path?: string): Contract;
