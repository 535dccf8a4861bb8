// The outlet-hub tab's rules: the answers it reads, the pairing QR text and kitchen-screen link,
// device type and platform names, which device actions show, and the typed port and code. Pure.

import type { PairedScreen } from '../../../shared/contract';

/** Why the hub's server does not run: the port it cannot open, and the system's own text. */
export interface ListenProblem {
  kind: 'port_in_use' | 'port_unavailable';
  port: number;
  detail: string;
}

export interface HubService {
  listening: boolean;
  addresses: string[];
  port: number;
  fingerprint: string;
  devices: number;
  devicesOnline: number;
  problem?: ListenProblem | null;
}

export interface HubLink {
  name: string;
  address: string;
  fingerprint: string | null;
  online: boolean;
  lastContactAt: string | null;
  revoked: boolean;
  trouble?: 'unreachable' | 'no_answer' | 'certificate' | null;
}

export interface OutletHubView {
  role: string;
  service: HubService | null;
  hub: HubLink | null;
  pending: number;
  blocked?: number;
}

export interface PairedDevice {
  terminalId: string;
  name: string;
  deviceShort: string | null;
  deviceType: string | null;
  claimedType: string | null;
  suggestedType: string | null;
  awaitingConfirmation: boolean;
  platform: string | null;
  appVersion: string | null;
  lastSeenAt: string | null;
  online: boolean;
  pendingAtTerminal: number | null;
  revoked: boolean;
  /** The other devices not removed whose short id is this one's: their tickets and bills are numbered alike. */
  sharesShortWith?: string[];
  /** What the device holds of the hub's bills: shares of an equal split it took, by order. */
  holds?: HeldShare[];
}

/** A share of a bill a paired device took and still holds, as the hub keeps it. */
export interface HeldShare {
  orderLocalId: string;
  order: string;
  status: string;
  amount: string;
  modes: string[];
}

/** A line of the removal dialog: its key and what fills it. */
export interface RemovalText {
  key: string;
  params?: Record<string, string | number>;
}

/**
 * What the removal dialog says of a device: with money it holds, each share (its money, modes, order
 * and whether the order is open or void, or a sale the hub accepted from it and never received) and the road that money takes once the device is removed
 * (given back on that device, whose day then closes); else the hint, or its unsent changes.
 * `money` formats an amount, `modes` joins the modes in the page's language, `order` names a
 * share's order as the order screens do (its table, its number), else the core's words are shown.
 */
export function removalLines(
  device: Pick<PairedDevice, 'name' | 'holds' | 'pendingAtTerminal'>,
  money: (amount: string) => string,
  modes: (modes: readonly string[]) => string,
  order: (hold: HeldShare) => string = (h) => h.order,
): RemovalText[] {
  const holds = device.holds ?? [];
  const out: RemovalText[] = [];
  if (holds.length > 0) {
    out.push({ key: 'devices.remove.holds', params: { name: device.name } });
    for (const h of holds)
      out.push({
        key:
          h.status === 'void'
            ? 'devices.remove.heldVoid'
            : h.status === 'accepted'
              ? 'devices.remove.heldAccepted'
              : 'devices.remove.heldOpen',
        params: { amount: money(h.amount), modes: modes(h.modes), order: order(h) },
      });
    out.push({ key: 'devices.remove.holdsRoad', params: { name: device.name } });
  } else {
    const pending = device.pendingAtTerminal ?? 0;
    out.push(pending > 0 ? { key: 'devices.remove.pending', params: { n: pending } } : { key: 'devices.remove.hint' });
  }
  return out;
}

/** Whether removing the device needs the manager's confirmation of the money it holds. */
export function removalConfirmsHeld(device: Pick<PairedDevice, 'holds'>): boolean {
  return (device.holds ?? []).length > 0;
}

/** A browser screen following the hub (a kitchen display), as "paired_screens" lists it. */
export type { PairedScreen };

/** The station a screen shows, or null for every station. */
export function screenStation(screen: Pick<PairedScreen, 'scope'>): string | null {
  const station = screen.scope?.station;
  return typeof station === 'string' && station !== '' ? station : null;
}

export interface PairingCode {
  code: string;
  expiresAt: string;
  addresses: string[];
  fingerprint: string;
}

export type HubPanel = 'hub' | 'terminal' | 'standalone';

/** The page a role shows: any role other than hub or paired till is a till on its own. */
export function panelOf(role: string | null | undefined): HubPanel {
  return role === 'hub' || role === 'terminal' ? role : 'standalone';
}

function hexDigits(fingerprint: string): string {
  return fingerprint.replace(/[^0-9a-fA-F]/g, '').toUpperCase();
}

function codeDigits(code: string): string {
  return code.replace(/[^0-9]/g, '').slice(0, 6);
}

/** The text of the pairing QR: the code, the fingerprint's digits in upper case, one "a" per address. */
export function pairingQrText(code: Pick<PairingCode, 'code' | 'addresses' | 'fingerprint'>): string {
  const q = new URLSearchParams();
  q.append('code', codeDigits(code.code));
  q.append('fp', hexDigits(code.fingerprint));
  for (const a of code.addresses) q.append('a', a);
  return `tavelo-restaurant://pair?${q.toString()}`;
}

/** The page a kitchen screen opens: the first hub address over HTTPS, "/kds/" and "#pair=" with the code; null without an address. */
export function kdsPageLink(code: Pick<PairingCode, 'code' | 'addresses'>): string | null {
  const first = code.addresses[0];
  if (first === undefined || first.trim() === '') return null;
  return `https://${first.trim()}/kds/#pair=${codeDigits(code.code)}`;
}

/** The dictionary key naming a device type; no type is "not confirmed yet". */
export function deviceTypeKey(type: string | null | undefined): string {
  if (type === null || type === undefined || type === '') return 'devices.type.unknown';
  if (type === 'waiter') return 'devices.type.waiter';
  if (type === 'kds') return 'devices.type.kds';
  return 'devices.type.till';
}

const PLATFORMS = new Set(['android', 'ios', 'macos', 'windows', 'linux']);

/** The dictionary key of a known platform, else null (the platform is shown as sent). */
export function platformKey(platform: string | null | undefined): string | null {
  const p = (platform ?? '').trim().toLowerCase();
  return PLATFORMS.has(p) ? `devices.platform.${p}` : null;
}

export function isPhoneOrTablet(platform: string | null | undefined): boolean {
  const p = (platform ?? '').trim().toLowerCase();
  return p === 'android' || p === 'ios';
}

/** The type preselected for confirming: the one chosen here, else suggested, else claimed, else the first. */
export function preselectedType(device: Pick<PairedDevice, 'suggestedType' | 'claimedType'>, types: readonly string[], chosen: string | null): string | null {
  for (const t of [chosen, device.suggestedType, device.claimedType]) if (t) return t;
  return types[0] ?? null;
}

/** A phone or tablet may not be confirmed as a till. */
export function phoneAsTill(device: Pick<PairedDevice, 'platform'>, type: string | null): boolean {
  return type === 'restaurant_pos' && isPhoneOrTablet(device.platform);
}

/** A removed device may be let back in unless a device still paired has its short id (it was paired again). */
export function canLetBackIn(device: PairedDevice, all: readonly PairedDevice[]): boolean {
  if (!device.revoked) return false;
  if (!device.deviceShort) return true;
  return !all.some((d) => d !== device && !d.revoked && d.deviceShort === device.deviceShort);
}

/** The devices still paired, which keep the hub from stopping. */
export function pairedCount(service: Pick<HubService, 'devices'> | null, devices: readonly PairedDevice[] | undefined): number {
  if (devices) return devices.filter((d) => !d.revoked).length;
  return service?.devices ?? 0;
}

/**
 * "{online} of {n} devices connected", counted from the device list the rows show once it is
 * read, so that the summary and each row's "Connected" never disagree; from the hub's own
 * count before it is read.
 */
export function connectedCount(service: Pick<HubService, 'devices' | 'devicesOnline'> | null, devices: readonly PairedDevice[] | undefined): { online: number; n: number } {
  if (devices) {
    const paired = devices.filter((d) => !d.revoked);
    return { online: paired.filter((d) => d.online).length, n: paired.length };
  }
  return { online: service?.devicesOnline ?? 0, n: service?.devices ?? 0 };
}

/** The typed port kept to digits, at most 5. */
export function portInput(text: string): string {
  return text.replace(/[^0-9]/g, '').slice(0, 5);
}

/** The port sent: null when empty; undefined when outside 1024 to 65535. */
export function portValue(text: string): number | null | undefined {
  if (text === '') return null;
  const n = Number(text);
  return Number.isInteger(n) && n >= 1024 && n <= 65535 ? n : undefined;
}

/** The repair code as typed: digits only, at most 6. */
export function repairCodeInput(text: string): string {
  return codeDigits(text);
}

export function codeExpired(code: Pick<PairingCode, 'expiresAt'>, now: number): boolean {
  const t = Date.parse(code.expiresAt);
  return Number.isFinite(t) && t <= now;
}

/**
 * The sentence of a hub that does not serve, as a dictionary key and its parameters: the port in
 * use by another program, or a port the system does not let it open (its own text beside it).
 */
export function listenProblemText(
  problem: { kind: ListenProblem['kind']; port: number | null } | null | undefined,
): { key: string; params: { port: number | null } } | null {
  if (!problem) return null;
  return { key: problem.kind === 'port_in_use' ? 'hub.portInUse' : 'hub.portUnavailable', params: { port: problem.port } };
}
