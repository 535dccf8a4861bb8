// The set-up mode the next set-up screen opens with, in memory only (lost on reload): the hub
// settings set "hub" after resetting a till for pairing, so that set-up opens on the pairing
// steps. Single-threaded; the set-up screen takes the mode once when it mounts.
import type { SetupMode } from './SetupScreen';

let next: SetupMode = null;

export function setSetupMode(mode: SetupMode): void {
  next = mode;
}

/** The mode the set-up screen opens with (null: the choice of how to connect). */
export function setupMode(): SetupMode {
  return next;
}
