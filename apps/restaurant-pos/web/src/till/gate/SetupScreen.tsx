// The set-up screen of a till that was never registered: choose how it connects, then either
// sign in to the ERPNext site and register to an outlet, or pair with the outlet's hub.
import { useState, type FormEvent } from 'react';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import type { AppStatus } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Badge, Button, Field, LanguageToggle, Logo, Notice, ThemeToggle } from '../../shared/ui';
import { useAdoptAppStatus } from './adopt';
import { PairingSteps } from './PairingSteps';
import { setupErrorText } from './setupText';

export type SetupMode = null | 'erp' | 'hub';

interface Profile {
  name: string;
  company: string;
  currency: string;
  restaurantMode: boolean;
  restaurantModeKnown: boolean;
}

interface FoundSite {
  user: string;
  serverVersion: string;
  siteName?: string | null;
  profiles: Profile[];
}

/** The first profile with Restaurant Mode on, or null. */
export function firstRestaurantProfile(profiles: readonly Profile[]): string | null {
  return profiles.find((p) => p.restaurantMode)?.name ?? null;
}

export function SetupScreen({ initialMode = null }: { initialMode?: SetupMode }) {
  const t = useT();
  const [mode, setMode] = useState<SetupMode>(initialMode);
  const [site, setSite] = useState<FoundSite | null>(null);
  const pairing = mode === 'hub' && site === null;
  return (
    <main className="gate-page" data-testid="setup-screen">
      <div className="gate-corner">
        <ThemeToggle />
        <LanguageToggle />
      </div>
      <div className={`gate-card${pairing ? ' gate-card-wide' : ''}`}>
        <Logo size={56} />
        <h1 className="gate-title">{t('setup.title')}</h1>
        <p className="gate-subtitle">{t(pairing ? 'setup.subtitle.hub' : 'setup.subtitle')}</p>
        {mode === null && site === null ? (
          <div className="setup-choices" role="group" aria-label={t('setup.choose')}>
            <h2 className="gate-heading">{t('setup.choose')}</h2>
            <button type="button" className="setup-choice" onClick={() => setMode('erp')} data-testid="setup-mode-erp">
              <span className="setup-choice-title">{t('setup.mode.erp')}</span>
              <span className="setup-choice-hint">{t('setup.mode.erpHint')}</span>
            </button>
            <button type="button" className="setup-choice" onClick={() => setMode('hub')} data-testid="setup-mode-hub">
              <span className="setup-choice-title">{t('setup.mode.hub')}</span>
              <span className="setup-choice-hint">{t('setup.mode.hubHint')}</span>
            </button>
          </div>
        ) : null}
        {pairing ? <PairingSteps onBack={() => setMode(null)} /> : null}
        {mode === 'erp' || site !== null ? (
          <ErpSetup site={site} onFound={setSite} onBack={() => setMode(null)} />
        ) : null}
      </div>
    </main>
  );
}

function ErpSetup({ site, onFound, onBack }: { site: FoundSite | null; onFound: (s: FoundSite | null) => void; onBack: () => void }) {
  const t = useT();
  const adopt = useAdoptAppStatus();
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [profile, setProfile] = useState<string | null>(null);
  const [deviceName, setDeviceName] = useState('Counter 1');

  const canConnect = !busy && user.trim() !== '' && password !== '';
  const connect = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!canConnect) return;
    setBusy(true);
    setError(null);
    try {
      const found = await callCommand('setup_find_site', { username: user.trim(), password });
      setProfile(firstRestaurantProfile(found.profiles ?? []));
      onFound(found);
    } catch (err) {
      setError(setupErrorText(normaliseError(err)));
    } finally {
      setBusy(false);
    }
  };

  const register = async () => {
    if (busy || profile === null || deviceName.trim() === '') return;
    setBusy(true);
    const app = await callOrToast('setup_register', { posProfile: profile, deviceName });
    setBusy(false);
    if (app) adopt(app);
  };

  if (site === null) {
    return (
      <form className="gate-form" onSubmit={connect} data-testid="setup-form">
        <Field label={t('setup.user')} hint={t('setup.userHint')}>
          <input
            type="text"
            autoFocus
            autoComplete="username"
            value={user}
            onChange={(e) => {
              setUser(e.target.value);
              setError(null);
            }}
            data-testid="setup-user"
          />
        </Field>
        <Field label={t('setup.password')}>
          <input
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(e) => {
              setPassword(e.target.value);
              setError(null);
            }}
            data-testid="setup-password"
          />
        </Field>
        {error ? (
          <Notice tone="danger" testId="setup-error">
            {error}
          </Notice>
        ) : null}
        <div className="gate-actions">
          <Button variant="ghost" onClick={onBack} testId="setup-back">
            {t('common.back')}
          </Button>
          <Button type="submit" variant="primary" size="lg" disabled={!canConnect} busy={busy} testId="setup-connect">
            {t('setup.connect')}
          </Button>
        </div>
      </form>
    );
  }

  const server = site.siteName || site.profiles[0]?.company || '';
  const anyRestaurant = site.profiles.some((p) => p.restaurantMode);
  return (
    <div className="gate-form" data-testid="setup-found" data-keyboard-form>
      <p className="setup-connected" data-testid="setup-connected">
        {server ? t('setup.connectedAs', { user: site.user, server }) : t('setup.connectedAsUser', { user: site.user })}
      </p>
      <Button
        variant="ghost"
        size="sm"
        onClick={() => {
          setPassword('');
          setProfile(null);
          onFound(null);
        }}
        testId="setup-change-account"
      >
        {t('setup.changeAccount')}
      </Button>
      {!anyRestaurant ? (
        <Notice tone="warning" testId="setup-no-restaurant">
          {t('setup.noRestaurant', { user: site.user })}
        </Notice>
      ) : null}
      <div className="field">
        <div className="field-label" id="setup-outlet-label">
          {t('setup.outlet')}
        </div>
        <div className="field-hint">{t('setup.outletHint')}</div>
        <div className="setup-profiles" role="radiogroup" aria-labelledby="setup-outlet-label">
          {site.profiles.map((p) => (
            <button
              key={p.name}
              type="button"
              role="radio"
              aria-checked={profile === p.name}
              disabled={!p.restaurantMode}
              className={`setup-profile${profile === p.name ? ' setup-profile-on' : ''}`}
              onClick={() => setProfile(p.name)}
              data-testid={`setup-profile-${p.name}`}
            >
              <span className="setup-profile-name">{p.name}</span>
              <span className="setup-profile-meta">
                {p.company} · {p.currency}
              </span>
              {!p.restaurantMode ? <Badge tone="danger">{t('setup.notRestaurant')}</Badge> : null}
            </button>
          ))}
        </div>
      </div>
      <Field label={t('setup.device')}>
        <input type="text" value={deviceName} maxLength={64} onChange={(e) => setDeviceName(e.target.value)} data-testid="setup-device" />
      </Field>
      <div className="gate-actions">
        <Button
          variant="primary"
          size="lg"
          disabled={profile === null || deviceName.trim() === ''}
          busy={busy}
          onClick={() => void register()}
          testId="setup-register"
          data-keyboard-action
        >
          {t('setup.register')}
        </Button>
      </div>
    </div>
  );
}
