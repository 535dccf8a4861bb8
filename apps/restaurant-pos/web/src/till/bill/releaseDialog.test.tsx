import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../shared/i18n';
import { toastStore } from '../../shared/ui/toast';
import { renderTill as till } from '../renderTill';

afterEach(() => {
  act(() => toastStore.set([]));
  act(() => setLanguage('en'));
});

const releases = (call: { mock: { calls: unknown[][] } }) => call.mock.calls.filter((c) => c[0] === 'override_bill_hold').map((c) => c[1]);
const flat = (text: string | null) => (text ?? '').replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();

describe("a manager's release of another till's hold asks the release's dry run before the PIN", () => {
  it.each<['en' | 'ar', string]>([
    ['en', 'Terrace till took OMR 1.102 by Card on this bill and is still connected: that money is on that till. Take the rest of the bill on Terrace till.'],
    ['ar', 'أخذ Terrace till مبلغ OMR 1.102 عبر بطاقة على هذه الفاتورة وما زال متصلًا: المبلغ على ذلك الجهاز. استلم باقي الفاتورة على Terrace till.'],
  ])('a till holding shares it took says so in the pad\'s place, only Close (%s)', async (lang, said) => {
    const { call } = till('unlocked,shares-elsewhere', '/bill/demo-1');
    act(() => setLanguage(lang));
    fireEvent.click(await screen.findByTestId('hold-release-equal', {}, { timeout: 5000 }));
    const dialog = await screen.findByTestId('release-dialog');
    const refused = await within(dialog).findByTestId('release-refused');
    expect(flat(refused.textContent)).toBe(said);
    expect(within(dialog).queryByTestId('manager-picker')).toBeNull();
    expect(within(dialog).queryAllByTestId(/^picker-chip-|^pin-key-/)).toHaveLength(0);
    fireEvent.click(within(dialog).getByTestId('release-close'));
    await waitFor(() => expect(screen.queryByTestId('release-dialog')).toBeNull());
    expect(releases(call)).toEqual([{ orderLocalId: 'demo-1', partId: 'equal', dryRun: true }]);
    expect(screen.getByTestId('holds-banner')).toBeInTheDocument();
  });

  it('a hold that runs out by itself goes on to the PIN pad, and the PIN releases it', async () => {
    const { call } = till('unlocked,bill-held', '/bill/demo-3');
    fireEvent.click(await screen.findByTestId('hold-release-all', {}, { timeout: 5000 }));
    const dialog = await screen.findByTestId('release-dialog');
    fireEvent.click(await within(dialog).findByTestId('picker-chip-amal@demo.tavelo'));
    expect(within(dialog).queryByTestId('release-refused')).toBeNull();
    for (const d of '1111') fireEvent.click(within(dialog).getByTestId(`pin-key-${d}`));
    const ok = within(dialog).queryByTestId('pin-ok');
    if (ok && !(ok as HTMLButtonElement).disabled) fireEvent.click(ok);
    await waitFor(() => expect(screen.queryByTestId('release-dialog')).toBeNull());
    expect(releases(call)).toEqual([
      { orderLocalId: 'demo-3', partId: 'all', dryRun: true },
      { orderLocalId: 'demo-3', partId: 'all', approver: 'amal@demo.tavelo', pin: '1111' },
    ]);
  });
});
