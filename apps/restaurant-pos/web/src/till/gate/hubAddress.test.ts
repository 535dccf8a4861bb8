import { describe, expect, it } from 'vitest';
import { normaliseHubAddress, sameHubAddress, shortFingerprint } from './hubAddress';

describe('a typed hub address', () => {
  it.each([
    ['https://192.168.1.20:8456/x', '192.168.1.20:8456'],
    ['  HTTP://hub.local:8456/pair?x=1 ', 'hub.local:8456'],
    ['192.168.1.20', '192.168.1.20'],
    ['till-hub', 'till-hub'],
    ['10.0.0.1:1', '10.0.0.1:1'],
    ['10.0.0.1:65535', '10.0.0.1:65535'],
    ['10.0.0.1:08456', '10.0.0.1:8456'],
    ['10.0.0.256', null],
    ['10.0.0', null],
    ['.a.b', null],
    ['a.b.', null],
    ['-hub', null],
    ['a..b', null],
    ['10.0.0.1:0', null],
    ['10.0.0.1:65536', null],
    ['10.0.0.1:123456', null],
    ['hub_1', null],
    ['', null],
    ['https://', null],
  ])('%j normalises to %j', (text, want) => {
    expect(normaliseHubAddress(text)).toBe(want);
  });

  it('is the same hub ignoring scheme, path and case', () => {
    expect(sameHubAddress('https://HUB.local:8456/', 'hub.LOCAL:8456')).toBe(true);
    expect(sameHubAddress('hub.local:8456', 'hub.local:8457')).toBe(false);
    expect(sameHubAddress('10.0.0.256', '10.0.0.256')).toBe(false);
  });

  it('shows a fingerprint as four groups and an ellipsis', () => {
    expect(shortFingerprint('ab12cd34ef56ab78cd90ef12')).toBe('AB12 CD34 EF56 AB78 …');
  });
});
