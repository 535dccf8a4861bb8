import { describe, expect, it } from 'vitest';
import { dayBlocked, matchRoute, type DayOpenState } from './routes';

describe('the route table', () => {
  it.each([
    ['/floor', { kind: 'screen', screen: 'floor' }],
    ['/order/new', { kind: 'screen', screen: 'order-new' }],
    ['/order/O-1', { kind: 'screen', screen: 'order', id: 'O-1' }],
    ['/bill/O-1?pay=1', { kind: 'screen', screen: 'bill', id: 'O-1', dayGated: true }],
    ['/orders', { kind: 'screen', screen: 'orders' }],
    ['/delivery', { kind: 'screen', screen: 'delivery' }],
    ['/expenses', { kind: 'screen', screen: 'expenses', dayGated: true }],
    ['/house-account', { kind: 'screen', screen: 'house-account', dayGated: true }],
    ['/day-open', { kind: 'screen', screen: 'day-open' }],
    ['/settings', { kind: 'redirect', to: '/settings/printers' }],
    ['/settings/devices', { kind: 'redirect', to: '/settings/hub' }],
    ['/settings/nonsense', { kind: 'redirect', to: '/settings/printers' }],
    ['/settings/sync', { kind: 'settings', tab: 'sync' }],
    ['/reports', { kind: 'redirect', to: '/reports/daily' }],
    ['/reports/items', { kind: 'reports', tab: 'items' }],
    ['/reports/closes', { kind: 'reports', tab: 'closes' }],
    ['/reports/monthly', { kind: 'redirect', to: '/reports/daily' }],
    ['/', { kind: 'redirect', to: '/floor' }],
    ['/nowhere', { kind: 'redirect', to: '/floor' }],
    ['/bill', { kind: 'redirect', to: '/floor' }],
    ['/order/O-1/extra', { kind: 'redirect', to: '/floor' }],
  ])('%s', (path, want) => {
    expect(matchRoute(path)).toEqual(want);
  });
});

describe('billing waits for the day', () => {
  const shift = { name: 'S-1' };
  it.each<[string, DayOpenState | null, boolean]>([
    ['no status yet', null, false],
    ['not required', { required: false }, false],
    ['required, no day open', { required: true }, true],
    ['required, today open', { required: true, shift, behind: false }, false],
    ['required, an earlier day open', { required: true, shift, behind: true }, true],
    ['required, an earlier day continued by a manager', { required: true, shift, behind: true, continued: true }, false],
    ['not required, an earlier day open', { required: false, shift, behind: true }, false],
  ])('%s', (_what, day, want) => {
    expect(dayBlocked(day)).toBe(want);
  });
});
