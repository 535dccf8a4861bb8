// The kitchen sheet's texts that follow rules: why a slip did not print, how a kitchen printer is
// named on screen, and how its problem is said in the screen's language. Pure.

export type KotReason = 'no_answer' | 'not_set_up' | 'paper_out' | 'unsafe_address' | 'other';
/** A reason as this till says it: a slip the outlet hub keeps whose printer is not set up is not set up on the hub. */
export type SlipReason = KotReason | 'not_set_up_hub';

const REASONS: readonly KotReason[] = ['no_answer', 'not_set_up', 'paper_out', 'unsafe_address', 'other'];

const NOT_SET_UP = ['not set up', 'not configured', 'no printer'];
const NO_ANSWER = ['no answer', 'not reachable', 'unreachable', 'time out', 'timed out', 'timeout', 'refused', 'offline', 'connect', 'the job was not accepted in time'];

/** The job's reason, or its last error classified when it has none. */
export function kotReason(reason: string | null | undefined, lastError: string | null | undefined): KotReason {
  if (reason && (REASONS as readonly string[]).includes(reason)) return reason as KotReason;
  const error = (lastError ?? '').toLowerCase();
  if (error.includes('paper')) return 'paper_out';
  if (NOT_SET_UP.some((w) => error.includes(w))) return 'not_set_up';
  if (NO_ANSWER.some((w) => error.includes(w))) return 'no_answer';
  return 'other';
}

/**
 * Why a slip did not print, as this till says it: the core's reason is the device's that keeps
 * the slip, so a slip the outlet hub keeps (`onHub`) whose printer is not set up there is "not
 * set up on the hub", never "on this device" (whose own printers may all be fine).
 */
export function slipReason(slip: { reason?: string | null; lastError?: string | null; onHub?: boolean | null }): SlipReason {
  const reason = kotReason(slip.reason, slip.lastError);
  return reason === 'not_set_up' && slip.onHub === true ? 'not_set_up_hub' : reason;
}

/** The dictionary key of a reason. */
export function kotReasonKey(reason: SlipReason): string {
  return `kitchenAlert.reason.${reason}`;
}

// Four dotted numbers; two colons (IPv6); a name, a colon and a port; "0x" and hexadecimal;
// a name on the local network.
const ADDRESS_LIKE = [/^\d{1,3}(\.\d{1,3}){3}$/, /:.*:/, /^[^:\s]+:\d{2,5}$/, /^0x[0-9a-f]{4,}$/i, /\.(local|lan)$/i];

/** Whether a printer's name is only an address that says nothing to the staff. */
export function looksLikeAddress(name: string): boolean {
  const n = name.trim();
  return ADDRESS_LIKE.some((re) => re.test(n));
}

/**
 * How a kitchen printer is named: its Arabic name in Arabic when it has one, else its name;
 * null (the screen says "The kitchen printer") for a blank name or one that is an address.
 */
export function kitchenPrinterName(name: string | null | undefined, nameAr: string | null | undefined, lang: string): string | null {
  if (lang === 'ar' && nameAr && nameAr.trim() !== '') return nameAr.trim();
  const n = (name ?? '').trim();
  if (n === '' || looksLikeAddress(n)) return null;
  return n;
}

/** The banner's lead for the waiting tickets' reasons: "Not set up on this device:" when no
 *  printer of them is set up here, "Not set up on the outlet hub:" when none is set up on the hub
 *  that keeps them, "Printer offline:" when every one is set up, else a lead that names no cause,
 *  each printer then saying its own. */
export function bannerLead(reasons: readonly SlipReason[]): { key: string; each: boolean } {
  const here = reasons.filter((r) => r === 'not_set_up').length;
  const hub = reasons.filter((r) => r === 'not_set_up_hub').length;
  if (here === 0 && hub === 0) return { key: 'kitchenAlert.banner.lead', each: false };
  if (here === reasons.length) return { key: 'kitchenAlert.banner.leadNotSetUp', each: false };
  if (hub === reasons.length) return { key: 'kitchenAlert.banner.leadNotSetUpHub', each: false };
  return { key: 'kitchenAlert.banner.leadWaiting', each: true };
}

/** A printer's problem without the printer's own name in front of it ("Printer Cold Kitchen
 *  printer: no answer" of "Cold Kitchen printer" is "no answer"), so the status bar names it once. */
export function printerProblem(name: string, problem: string | null | undefined): string {
  const text = (problem ?? '').trim();
  const own = name.trim();
  if (own === '') return text;
  for (const lead of [`Printer ${own}:`, `${own}:`]) if (text.startsWith(lead)) return text.slice(lead.length).trim();
  return text;
}

/**
 * How the top bar and the status bar say a printer's problem: the words of its kind of failure
 * (no answer, not set up here, out of paper) as a dictionary key; a failure of no known kind in
 * the core's words only on an English screen (`printerProblem`), else as one that did not print.
 */
export function printerProblemWords(name: string, problem: string | null | undefined, lang: string): { key: string } | { text: string } {
  const reason = kotReason(null, problem);
  if (reason === 'other' && lang === 'en') return { text: printerProblem(name, problem) };
  return { key: kotReasonKey(reason) };
}
