import { describe, expect, it } from 'vitest';
import type { AppStatus } from '../../shared/frame/types';
import { gateStep, type GateStep, type ReadState } from './gateStep';

const status = (configured: boolean, locked: boolean) => ({ configured, session: { locked, staff: null } }) as unknown as AppStatus;
const pending = { status: 'pending', data: undefined } as const;
const failed = { status: 'error', data: undefined } as const;
const ok = <T,>(data: T) => ({ status: 'success', data }) as const;
const failedAfter = <T,>(data: T) => ({ status: 'error', data }) as const;

describe('the gate', () => {
  const cases: [string, ReadState<AppStatus>, ReadState<unknown>, GateStep][] = [
    ['first app status read in flight', pending, pending, 'spinner'],
    ['app status read failed', failed, pending, 'setup'],
    ['not configured', ok(status(false, true)), pending, 'setup'],
    ['configured, snapshot in flight', ok(status(true, true)), pending, 'snapshot'],
    ['configured, snapshot read failed', ok(status(true, true)), failed, 'snapshot'],
    ['configured and locked', ok(status(true, true)), ok({}), 'lock'],
    ['configured and unlocked', ok(status(true, false)), ok({}), 'routes'],
    ['a configured till whose later read failed keeps its lock screen', failedAfter(status(true, true)), ok({}), 'lock'],
    ['a configured till whose later read failed keeps its routes', failedAfter(status(true, false)), ok({}), 'routes'],
    // Opened without the till's token: the address to open, never set-up.
    ['the till refused the page', { status: 'error', data: undefined, errorCode: 'no_access' }, pending, 'address'],
    ['the till refused the page after a good read', { status: 'error', data: status(true, true), errorCode: 'no_access' }, ok({}), 'address'],
    ['another failure still means set-up', { status: 'error', data: undefined, errorCode: 'offline' }, pending, 'setup'],
  ];
  it.each(cases)('%s', (_what, app, snapshot, want) => {
    expect(gateStep(app, snapshot)).toBe(want);
  });

  it('goes through its five steps in order as the reads answer', () => {
    const seen = [
      gateStep(pending, pending),
      gateStep(ok(status(false, true)), pending),
      gateStep(ok(status(true, true)), pending),
      gateStep(ok(status(true, true)), ok({})),
      gateStep(ok(status(true, false)), ok({})),
    ];
    expect(seen).toEqual(['spinner', 'setup', 'snapshot', 'lock', 'routes']);
  });
});
