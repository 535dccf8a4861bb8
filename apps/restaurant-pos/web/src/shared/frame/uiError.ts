// The one error value of the interface: every failed command becomes a `UiError` carrying one
// of the core's restaurant error codes (or the shell's own "no_access") and the core's English
// sentence. `normaliseError` turns
// any thrown value into one and never throws itself.

export const ERROR_CODES = [
  'not_configured', 'validation', 'conflict', 'not_found', 'offline', 'auth', 'permission', 'locked',
  'server', 'internal', 'pairing_code', 'credit_off', 'customer_not_enabled', 'new_customer_off',
  'approval_required', 'advance_unconfirmed', 'not_this_outlet', 'not_house_account', 'already_cancelled',
  'reason_required', 'needs_connection', 'cash_not_allowed',
  // The shell's own: the headless core refused the page (no token, or one of an earlier start).
  'no_access',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

const CODE_SET: ReadonlySet<string> = new Set(ERROR_CODES);

export function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === 'string' && CODE_SET.has(value);
}

export class UiError extends Error {
  readonly code: ErrorCode;
  constructor(code: ErrorCode, message: string) {
    super(message);
    this.name = 'UiError';
    this.code = code;
  }
}

function isErrorShape(value: unknown): value is { code: ErrorCode; message: string } {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as { code?: unknown; message?: unknown };
  return isErrorCode(v.code) && typeof v.message === 'string';
}

// An error-like object whose code this interface does not know still carries the core's
// sentence: that is what the person at the till reads.
function messageOf(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const message = (value as { message?: unknown }).message;
  return typeof message === 'string' ? message : undefined;
}

function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** Any thrown value as a `UiError`. */
export function normaliseError(value: unknown): UiError {
  if (value instanceof UiError) return value;
  if (isErrorShape(value)) return new UiError(value.code, value.message);
  if (typeof value === 'string') {
    try {
      const parsed: unknown = JSON.parse(value);
      if (isErrorShape(parsed)) return new UiError(parsed.code, parsed.message);
      const message = messageOf(parsed);
      if (message !== undefined) return new UiError('internal', message);
    } catch {
      // not JSON: the text itself is the message
    }
    return new UiError('internal', value);
  }
  if (value instanceof Error) return new UiError('internal', value.message);
  const message = messageOf(value);
  if (message !== undefined) return new UiError('internal', message);
  return new UiError('internal', textOf(value));
}
