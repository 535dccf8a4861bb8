import { describe, expect, it } from 'vitest';
import {
  canLetBackIn, codeExpired, connectedCount, deviceTypeKey, kdsPageLink, pairedCount, pairingQrText, panelOf, phoneAsTill, platformKey, portInput, portValue,
  preselectedType, removalConfirmsHeld, removalLines, repairCodeInput, type PairedDevice,
} from './hubRules';
import { translateIn } from '../../../shared/i18n';

function device(over: Partial<PairedDevice>): PairedDevice {
  return {
    terminalId: 'T1', name: 'Till', deviceShort: '0001', deviceType: null, claimedType: null, suggestedType: null, awaitingConfirmation: false,
    platform: null, appVersion: null, lastSeenAt: null, online: false, pendingAtTerminal: null, revoked: false, ...over,
  };
}

describe('the outlet-hub tab rules', () => {
  it.each([
    ['hub', 'hub'], ['terminal', 'terminal'], ['standalone', 'standalone'], ['branch', 'standalone'], ['', 'standalone'], [null, 'standalone'],
  ])('role %s shows the %s panel', (role, panel) => {
    expect(panelOf(role)).toBe(panel);
  });

  it('puts both addresses in order and the bare upper-case fingerprint into the pairing QR', () => {
    const text = pairingQrText({ code: '123456', addresses: ['192.168.1.20:8456', '[fe80::1]:8456'], fingerprint: '3f:9a-0c 2b' });
    expect(text.startsWith('tavelo-restaurant://pair?')).toBe(true);
    const q = new URLSearchParams(text.slice(text.indexOf('?') + 1));
    expect(q.get('code')).toBe('123456');
    expect(q.get('fp')).toBe('3F9A0C2B');
    expect(q.getAll('a')).toEqual(['192.168.1.20:8456', '[fe80::1]:8456']);
  });

  it.each([
    [{ code: '123456', addresses: ['10.0.0.5:8456', '10.0.0.6:8456'] }, 'https://10.0.0.5:8456/kds/#pair=123456'],
    [{ code: '1234567', addresses: ['10.0.0.5:8456'] }, 'https://10.0.0.5:8456/kds/#pair=123456'],
    [{ code: '123456', addresses: [] }, null],
  ])('the kitchen screen link of %j is %s', (code, link) => {
    expect(kdsPageLink(code)).toBe(link);
  });

  it.each([
    ['waiter', 'devices.type.waiter'], ['kds', 'devices.type.kds'], ['restaurant_pos', 'devices.type.till'], ['anything', 'devices.type.till'],
    [null, 'devices.type.unknown'],
  ])('type %s is named by %s', (type, key) => {
    expect(deviceTypeKey(type)).toBe(key);
  });

  it.each([
    [' Android ', 'devices.platform.android'], ['ios', 'devices.platform.ios'], ['MACOS', 'devices.platform.macos'], ['windows', 'devices.platform.windows'],
    ['linux', 'devices.platform.linux'], ['freebsd', null], [null, null],
  ])('platform %s is named by %s', (platform, key) => {
    expect(platformKey(platform)).toBe(key);
  });

  it.each([
    ['the type chosen here', { suggestedType: 'waiter', claimedType: 'restaurant_pos' }, 'kds', 'kds'],
    ['the suggested type', { suggestedType: 'waiter', claimedType: 'restaurant_pos' }, null, 'waiter'],
    ['the claimed type', { suggestedType: null, claimedType: 'kds' }, null, 'kds'],
    ['the first type', { suggestedType: null, claimedType: null }, null, 'restaurant_pos'],
  ])('preselects %s', (_what, d, chosen, expected) => {
    expect(preselectedType(d, ['restaurant_pos', 'waiter', 'kds'], chosen)).toBe(expected);
  });

  it.each([
    ['android', 'restaurant_pos', true], [' iOS ', 'restaurant_pos', true], ['android', 'waiter', false], ['windows', 'restaurant_pos', false], [null, 'restaurant_pos', false],
  ])('a %s device confirmed as %s is refused: %s', (platform, type, refused) => {
    expect(phoneAsTill({ platform }, type)).toBe(refused);
  });

  it('lets a removed device back in unless it was paired again under the same short id', () => {
    const removed = device({ terminalId: 'T1', deviceShort: '0007', revoked: true });
    const again = device({ terminalId: 'T2', deviceShort: '0007' });
    const otherRemoved = device({ terminalId: 'T3', deviceShort: '0007', revoked: true });
    expect(canLetBackIn(removed, [removed, again])).toBe(false);
    expect(canLetBackIn(removed, [removed, otherRemoved])).toBe(true);
    expect(canLetBackIn(again, [removed, again])).toBe(false);
    expect(canLetBackIn(device({ deviceShort: null, revoked: true }), [again])).toBe(true);
  });

  it('counts only devices still paired, else the service count until the list is read', () => {
    expect(pairedCount({ devices: 3 }, undefined)).toBe(3);
    expect(pairedCount({ devices: 3 }, [device({ revoked: true }), device({ terminalId: 'T2' })])).toBe(1);
    expect(pairedCount(null, [])).toBe(0);
  });

  // The summary is counted from the rows it sits above: a till shown "Connected" is counted connected.
  it.each<[string, { devices: number; devicesOnline: number } | null, PairedDevice[] | undefined, { online: number; n: number }]>([
    ['before the list is read: the hub\'s count', { devices: 1, devicesOnline: 1 }, undefined, { online: 1, n: 1 }],
    ['a till stopped, its row still connected', { devices: 1, devicesOnline: 0 }, [device({ name: 'Terrace till', online: true })], { online: 1, n: 1 }],
    ['its row no longer connected', { devices: 1, devicesOnline: 1 }, [device({ name: 'Terrace till', online: false })], { online: 0, n: 1 }],
    ['a removed till counts for neither', { devices: 2, devicesOnline: 1 }, [device({ terminalId: 'T1', online: true }), device({ terminalId: 'T2', revoked: true })], { online: 1, n: 1 }],
    ['no service yet', null, undefined, { online: 0, n: 0 }],
  ])('%s', (_what, service, devices, want) => {
    expect(connectedCount(service, devices)).toEqual(want);
  });

  it.each([
    ['', '', null], ['8456', '8456', 8456], ['80', '80', undefined], ['70000', '70000', undefined], ['1024', '1024', 1024], ['65535', '65535', 65535],
    ['12a34', '1234', 1234], ['1234567', '12345', 12345],
  ])('the typed port %s keeps %s and sends %s', (typed, kept, sent) => {
    expect(portInput(typed)).toBe(kept);
    expect(portValue(portInput(typed))).toBe(sent);
  });

  it.each([['12 34-56', '123456'], ['1234567', '123456'], ['abc', '']])('the repair code %s reads as %s', (typed, kept) => {
    expect(repairCodeInput(typed)).toBe(kept);
  });

  it('a code runs out at its expiry', () => {
    const at = Date.parse('2026-03-01T10:00:00Z');
    expect(codeExpired({ expiresAt: '2026-03-01T10:00:00Z' }, at - 1)).toBe(false);
    expect(codeExpired({ expiresAt: '2026-03-01T10:00:00Z' }, at)).toBe(true);
  });
});

describe('the removal dialog', () => {
  const share = (status: string, amount: string, modes: string[], order: string) => ({ orderLocalId: order, order, status, amount, modes });
  const money = (a: string) => `SAR ${a}`;
  const joined = (m: readonly string[]) => m.join(' + ');
  // Arabic isolates each value it puts in a sentence.
  const iso = (v: string) => `\u2068${v}\u2069`;
  it.each([
    [
      'a till holding a share of an open order and one of a void order',
      device({ name: 'Till A', holds: [share('open', '64.40', ['Card'], 'Order 1'), share('void', '3.45', ['Cash', 'Card'], 'Order 7')] }),
      true,
      [
        'Till A holds money of bills it took here:',
        'SAR 64.40 by Card of Order 1 (still open)',
        'SAR 3.45 by Cash + Card of Order 7 (voided)',
        'Once removed, Till A gives it back on its own screen (a manager voids the order there, with its refund slip), then closes its day. Remove it only with that in mind.',
      ],
      [
        `لدى ${iso('Till A')} مبالغ من فواتير أخذها هنا:`,
        `${iso('SAR 64.40')} عبر ${iso('Card')} من ${iso('Order 1')} (ما زال مفتوحًا)`,
        `${iso('SAR 3.45')} عبر ${iso('Cash + Card')} من ${iso('Order 7')} (أُلغي)`,
        `بعد إزالته، يعيد ${iso('Till A')} المبلغ من شاشته (يلغي المدير الطلب هناك مع إيصال الاسترداد)، ثم يغلق يومه. لا تزله إلا وأنت تعلم ذلك.`,
      ],
    ],
    [
      'a till whose card sale the hub accepted and never received',
      device({ name: 'Till A', holds: [share('accepted', '125.35', ['Card'], 'Order 3')] }),
      true,
      [
        'Till A holds money of bills it took here:',
        'SAR 125.35 by Card of Order 3 (a sale this hub accepted and never received)',
        'Once removed, Till A gives it back on its own screen (a manager voids the order there, with its refund slip), then closes its day. Remove it only with that in mind.',
      ],
      [
        `لدى ${iso('Till A')} مبالغ من فواتير أخذها هنا:`,
        `${iso('SAR 125.35')} عبر ${iso('Card')} من ${iso('Order 3')} (بيع قبله هذا الجهاز الرئيسي ولم يصله)`,
        `بعد إزالته، يعيد ${iso('Till A')} المبلغ من شاشته (يلغي المدير الطلب هناك مع إيصال الاسترداد)، ثم يغلق يومه. لا تزله إلا وأنت تعلم ذلك.`,
      ],
    ],
    ['a phone holding nothing', device({ name: 'Sara phone', holds: [] }), false, ['What it already sent stays. Do this for a lost or stolen phone.'], ['ما أرسله من قبل يبقى. افعل ذلك لهاتف مفقود أو مسروق.']],
    [
      'a till with unsent changes and no money',
      device({ name: 'Bar till', pendingAtTerminal: 2 }),
      false,
      ['It still has 2 changes it has not sent. They stay on the device until you let it back in.'],
      ['ما زالت عليه تغييرات لم يرسلها (2). تبقى على الجهاز حتى تسمح له بالعودة.'],
    ],
  ])('%s', (_name, d, confirms, en, ar) => {
    expect(removalConfirmsHeld(d)).toBe(confirms);
    const lines = removalLines(d, money, joined);
    expect(lines.map((l) => translateIn('en', l.key, l.params))).toEqual(en);
    expect(lines.map((l) => translateIn('ar', l.key, l.params))).toEqual(ar);
  });

  it("names each share's order as the screen names it, the core's words only for an order it cannot read", () => {
    const d = device({ name: 'Till A', holds: [share('open', '64.40', ['Card'], 'Order ORD-1'), share('void', '3.45', ['Cash'], 'Order ORD-2')] });
    const named = (h: { orderLocalId: string; order: string }) => (h.orderLocalId === 'Order ORD-1' ? 'طاولة 3' : h.order);
    const lines = removalLines(d, money, joined, named);
    expect(translateIn('ar', lines[1].key, lines[1].params)).toBe(`${iso('SAR 64.40')} عبر ${iso('Card')} من ${iso('طاولة 3')} (ما زال مفتوحًا)`);
    expect(translateIn('en', lines[2].key, lines[2].params)).toBe('SAR 3.45 by Cash of Order ORD-2 (voided)');
  });
});
