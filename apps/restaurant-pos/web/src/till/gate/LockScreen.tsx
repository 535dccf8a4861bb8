// The lock screen: who is using the till, then that member's PIN.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { callCommand, pinCheckFor } from '../../shared/frame/commands';
import { pinFailureText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useOutlet } from '../../shared/frame/reads';
import type { AppStatus, StaffView } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { formatTime } from '../../shared/helpers/dates';
import { pickName, useT } from '../../shared/i18n';
import { PinPad } from '../../shared/pin/PinPad';
import { Avatar, Button, LanguageToggle, Logo, Spinner, ThemeToggle, useNow } from '../../shared/ui';
import { NetworkBanner } from '../shell/NetworkBanners';
import { useAdoptAppStatus } from './adopt';

export function useStaffList() {
  return useQuery({ queryKey: queryKeys.staff, queryFn: () => callCommand('list_staff', {}) });
}

/** The clock of the lock screen: hours and minutes in the site's time zone. */
export function LockClock({ zone }: { zone: string | null }) {
  const now = useNow(10_000);
  return (
    <time className="lock-clock" data-testid="lock-clock" dateTime={new Date(now).toISOString()}>
      {formatTime(now, zone)}
    </time>
  );
}

export function LockScreen() {
  const t = useT();
  const outlet = useOutlet();
  const staff = useStaffList();
  const adopt = useAdoptAppStatus();
  const [chosen, setChosen] = useState<StaffView | null>(null);
  const snapshot = outlet.snapshot;

  const unlock = async (pin: string) => {
    if (!chosen) return null;
    try {
      adopt(await callCommand('unlock', { user: chosen.user, pin }));
      return null;
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
  };

  return (
    <main className="lock-page" data-testid="lock-screen">
      <NetworkBanner />
      <header className="lock-top">
        <Logo size={40} />
        <div className="lock-outlet">
          <div className="lock-outlet-name" data-testid="lock-outlet">
            {pickName(snapshot.outletName, snapshot.outletNameAr)}
          </div>
          {snapshot.branchName ? <div className="lock-branch">{snapshot.branchName}</div> : null}
        </div>
        <LockClock zone={outlet.timeZone} />
        <ThemeToggle />
        <LanguageToggle />
      </header>
      <section className="lock-body">
        {chosen === null ? (
          <>
            <h1 className="gate-title">{t('login.title')}</h1>
            {staff.data && staff.data.length === 0 ? (
              <p className="gate-muted" data-testid="lock-no-staff">
                <Spinner decorative /> {t('login.noStaff')}
              </p>
            ) : (
              <div className="lock-staff">
                {(staff.data ?? []).map((m) => (
                  <button
                    key={m.user}
                    type="button"
                    className="lock-member"
                    disabled={!m.hasPin}
                    onClick={() => setChosen(m)}
                    data-testid={`lock-member-${m.user}`}
                  >
                    <Avatar name={m.fullName} size="md" />
                    <span className="lock-member-name">{pickName(m.fullName, m.fullNameAr)}</span>
                    <span className="lock-member-role">{m.hasPin ? t(`role.${m.role}`) : t('login.noPin')}</span>
                  </button>
                ))}
              </div>
            )}
          </>
        ) : (
          <div className="lock-pin">
            <Button variant="ghost" onClick={() => setChosen(null)} testId="lock-other">
              {t('login.other')}
            </Button>
            <Avatar name={chosen.fullName} size="xl" />
            <div className="lock-member-name lock-chosen">{pickName(chosen.fullName, chosen.fullNameAr)}</div>
            <PinPad key={chosen.user} label={t('login.pin')} okLabel={t('common.continue')} onSubmit={unlock} check={pinCheckFor(chosen.user)} testId="lock-pin" />
          </div>
        )}
      </section>
    </main>
  );
}
