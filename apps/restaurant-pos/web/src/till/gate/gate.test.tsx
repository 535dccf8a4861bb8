import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDemoBackend } from '../../shared/demo/backend';
import { installBackend } from '../../shared/frame/backend';
import { createQueryClient } from '../../shared/frame/queryClient';
import { UiError, type ErrorCode } from '../../shared/frame/uiError';
import { setLanguage } from '../../shared/i18n';
import { LockClock } from './LockScreen';
import { Gate } from './Gate';
import { setSetupMode } from './setupMode';
import { setupErrorText } from './setupText';

afterEach(() => {
  vi.useRealTimers();
  act(() => setLanguage('en'));
});

function gate(words: string, path = '/floor') {
  const b = createDemoBackend(words);
  installBackend(b);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>
        <Gate />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return b;
}

const type = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const tap = (testId: string) => fireEvent.click(screen.getByTestId(testId));
const digits = (pin: string) => {
  for (const d of pin) fireEvent.click(screen.getByTestId(`pin-key-${d}`));
};

describe('set-up', () => {
  it('connects, preselects the first restaurant outlet, disables the others and registers to the lock screen', async () => {
    const b = gate('setup');
    await screen.findByTestId('setup-screen');
    tap('setup-mode-erp');
    const connect = screen.getByTestId('setup-connect');
    expect(connect).toBeDisabled();
    type('setup-user', '   ');
    type('setup-password', 'demo');
    expect(connect).toBeDisabled();
    type('setup-user', ' owner@demo.tavelo ');
    expect(connect).toBeEnabled();
    tap('setup-connect');
    expect(await screen.findByTestId('setup-connected')).toHaveTextContent('Connected as owner@demo.tavelo · Tavelo Demo');
    const retail = screen.getByTestId('setup-profile-Qurum Deli Counter');
    expect(retail).toBeDisabled();
    expect(retail).toHaveTextContent('Restaurant Mode is off');
    expect(screen.getByTestId('setup-profile-Qurum Kitchen')).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByTestId('setup-device')).toHaveValue('Counter 1');
    type('setup-device', ' ');
    expect(screen.getByTestId('setup-register')).toBeDisabled();
    type('setup-device', 'Counter 3');
    tap('setup-register');
    await screen.findByTestId('lock-screen');
    expect(b.controls.state.deviceName).toBe('Counter 3');
  });

  it('warns a user with no restaurant outlet and keeps Register disabled', async () => {
    gate('setup');
    await screen.findByTestId('setup-mode-erp');
    tap('setup-mode-erp');
    type('setup-user', 'shop@demo.tavelo');
    type('setup-password', 'demo');
    tap('setup-connect');
    expect(await screen.findByTestId('setup-no-restaurant')).toHaveTextContent('No restaurant outlet is open to shop@demo.tavelo.');
    expect(screen.getByTestId('setup-register')).toBeDisabled();
  });

  it('shows a wrong password in place, cleared by the next edit', async () => {
    gate('setup');
    await screen.findByTestId('setup-mode-erp');
    tap('setup-mode-erp');
    type('setup-user', 'owner@demo.tavelo');
    type('setup-password', 'nope');
    tap('setup-connect');
    expect(await screen.findByTestId('setup-error')).toHaveTextContent('Wrong user or password.');
    type('setup-password', 'nope2');
    expect(screen.queryByTestId('setup-error')).toBeNull();
  });

  it.each<[ErrorCode, string, string]>([
    ['permission', 'Some other refusal', 'This account is on more than one site. Please contact your administrator.'],
    ['auth', 'Invalid username or password', 'Wrong user or password.'],
    ['offline', 'Could not reach the ERPNext sites. Check the internet connection and try again.', "Couldn't reach the server. Check the internet connection and try again."],
    ['permission', 'Too many sign-in attempts. Wait a few minutes and try again.', 'Too many sign-in attempts. Wait a few minutes and try again.'],
    ['server', 'HTTP 502 from the site', 'HTTP 502 from the site'],
  ])('a %s refusal "%s" reads "%s"', (code, message, text) => {
    expect(setupErrorText(new UiError(code, message))).toBe(text);
  });

  it('pairs with the hub found on the network; a wrong code clears the code and the box but keeps the name', async () => {
    const b = gate('setup');
    await screen.findByTestId('setup-mode-hub');
    tap('setup-mode-hub');
    expect(await screen.findByTestId('pair-hub-192.168.1.20:8456')).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByTestId('pair-hub-192.168.1.20:8456')).toHaveTextContent('3F9A 0C2B E417 D85A …');
    tap('pair-continue');
    await screen.findByTestId('pair-code');
    type('pair-code-input', '11-11 11');
    expect(screen.getByTestId('pair-code-input')).toHaveValue('111111');
    expect(screen.getByTestId('pair-submit')).toBeDisabled();
    fireEvent.click(screen.getByTestId('pair-same'));
    type('pair-device', 'Bar till');
    tap('pair-submit');
    expect(await screen.findByTestId('pair-error')).toHaveTextContent('Pairing code not accepted');
    expect(screen.getByTestId('pair-code-input')).toHaveValue('');
    expect(screen.getByTestId('pair-same')).not.toBeChecked();
    expect(screen.getByTestId('pair-device')).toHaveValue('Bar till');
    type('pair-code-input', '246810');
    fireEvent.click(screen.getByTestId('pair-same'));
    tap('pair-submit');
    await screen.findByTestId('lock-screen');
    expect(b.controls.state.role).toBe('terminal');
  });

  it('takes a typed address of a listed hub without asking it, and refuses a non-address', async () => {
    const b = gate('setup');
    const call = vi.spyOn(b, 'call');
    await screen.findByTestId('setup-mode-hub');
    tap('setup-mode-hub');
    await screen.findByTestId('pair-hub-192.168.1.20:8456');
    tap('pair-type');
    type('pair-address', '10.0.0.256');
    tap('pair-continue');
    expect(await screen.findByText('Not an address. For example 192.168.1.20:8456')).toBeInTheDocument();
    type('pair-address', 'https://192.168.1.20:8456/pair');
    tap('pair-continue');
    await screen.findByTestId('pair-code');
    expect(call.mock.calls.map(([name]) => name)).not.toContain('probe_hub');
  });

  // The search's failure in the screen's words: what the core's discovery said, by its shape, or
  // that the search failed; never the core's own English.
  it.each([
    ['en', 'internal', 'mDNS: Daemon not running', 'The search did not work', 'The network search service (mDNS) is not running on this till'],
    ['ar', 'internal', 'mDNS: Daemon not running', 'لم ينجح البحث', 'خدمة البحث في الشبكة لا تعمل على هذا الجهاز'],
    ['ar', 'internal', 'mDNS: Access denied', 'لم ينجح البحث', 'تعذّر على هذا الجهاز البحث في الشبكة'],
    ['en', 'unavailable', 'discover_hubs is not available on this till yet', 'The search did not work', 'This till could not search the network for the hub'],
  ])('shows a failed hub search as a notice in %s: %s "%s"', async (lang, code, message, title, text) => {
    act(() => setLanguage(lang as 'en' | 'ar'));
    const b = gate('setup');
    vi.spyOn(b, 'call').mockImplementation(async (name: string) => {
      if (name === 'discover_hubs') throw { code, message };
      if (name === 'app_status') return b.controls.state.appStatus() as never;
      return null as never;
    });
    await screen.findByTestId('setup-mode-hub');
    tap('setup-mode-hub');
    const notice = await screen.findByTestId('pair-search-failed');
    expect(notice).toHaveTextContent(title);
    expect(notice).toHaveTextContent(text);
    if (lang === 'ar') expect(notice.textContent).not.toMatch(/[A-Za-z]/);
    else expect(notice.textContent).not.toContain(message);
  });
});

describe('the set-up mode', () => {
  it.each<[Parameters<typeof setSetupMode>[0], string]>([
    [null, 'setup-mode-erp'],
    ['hub', 'pair-back'],
    ['erp', 'setup-form'],
  ])('set to %s, set-up opens on %s', async (mode, shown) => {
    setSetupMode(mode);
    try {
      gate('setup');
      expect(await screen.findByTestId(shown)).toBeInTheDocument();
    } finally {
      setSetupMode(null);
    }
  });
});

describe('the lock screen', () => {
  it('disables a member without a PIN, clears a wrong PIN and unlocks to the floor', async () => {
    gate('');
    await screen.findByTestId('lock-screen');
    const farah = await screen.findByTestId('lock-member-farah@demo.tavelo');
    expect(farah).toBeDisabled();
    expect(farah).toHaveTextContent('No PIN set in ERPNext');
    tap('lock-member-bilal@demo.tavelo');
    digits('9999');
    fireEvent.click(screen.getByTestId('pin-ok'));
    await waitFor(() => expect(screen.getByTestId('pin-error')).toHaveTextContent('Wrong PIN — try again'));
    expect(screen.getByTestId('pin-dots').querySelectorAll('.pin-dot-on')).toHaveLength(0);
    digits('2222');
    await screen.findByTestId('screen-floor');
  });

  it('with six-digit PINs submits on the sixth digit without OK', async () => {
    gate('pin6');
    await screen.findByTestId('lock-member-amal@demo.tavelo');
    tap('lock-member-amal@demo.tavelo');
    digits('111111');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
  });

  it.each([
    ['Asia/Muscat', '2026-12-27T09:30:00Z', '13:30'],
    ['Asia/Kolkata', '2026-12-27T09:30:00Z', '15:00'],
    ['America/New_York', '2026-12-27T09:30:00Z', '04:30'],
  ])('shows the clock in the site zone %s', (zone, at, shown) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(at));
    render(<LockClock zone={zone} />);
    expect(screen.getByTestId('lock-clock')).toHaveTextContent(shown);
  });
});

describe('the gate on a registered till', () => {
  it('does not offer set-up again when a later app status read fails', async () => {
    const b = gate('');
    await screen.findByTestId('lock-screen');
    vi.spyOn(b, 'call').mockRejectedValue(new UiError('internal', 'the core did not answer'));
    act(() => b.controls.emit('session://changed', null));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByTestId('lock-screen')).toBeInTheDocument();
    expect(screen.queryByTestId('setup-screen')).toBeNull();
  });

  it('refuses registering again while locked', async () => {
    const b = createDemoBackend('');
    b.controls.state.setupSite = { user: 'owner@demo.tavelo', profiles: [{ name: 'Qurum Kitchen', company: '', currency: 'OMR', restaurantMode: true, restaurantModeKnown: true }] };
    await expect(b.call('setup_register', { posProfile: 'Qurum Kitchen', deviceName: 'Again' })).rejects.toMatchObject({ code: 'locked' });
    expect(b.controls.state.deviceName).toBe('Front counter');
  });
});
