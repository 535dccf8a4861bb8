// Pairing a new till with its outlet hub: find the hub (on the network or by a typed address),
// then compare the certificate fingerprint and enter the pairing code the hub shows. A device name
// the hub refuses as another device's takes the free name the hub offers.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { freeNameOffered } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import type { AppStatus } from '../../shared/frame/types';
import { normaliseError, type UiError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Button, Field, FingerprintGroups, LtrText, Notice, Spinner, toast } from '../../shared/ui';
import { normaliseHubAddress, sameHubAddress, shortFingerprint } from './hubAddress';
import { useAdoptAppStatus } from './adopt';
import { pairingErrorText, searchFailureText } from './setupText';

export interface HubFound {
  name: string;
  address: string;
  fingerprint: string;
}

const EXAMPLE = '192.168.1.20:8456';

function PairingNotice({ error, testId }: { error: UiError; testId: string }) {
  const { title, text } = pairingErrorText(error);
  return (
    <Notice tone="danger" title={title} testId={testId}>
      {text}
    </Notice>
  );
}

export function PairingSteps({ onBack }: { onBack: () => void }) {
  const [hub, setHub] = useState<HubFound | null>(null);
  return hub === null ? <FindHub onBack={onBack} onFound={setHub} /> : <PairCode hub={hub} onBack={() => setHub(null)} />;
}

function FindHub({ onBack, onFound }: { onBack: () => void; onFound: (hub: HubFound) => void }) {
  const t = useT();
  const qc = useQueryClient();
  const search = useQuery({ queryKey: queryKeys.discoverHubs, queryFn: () => callCommand('discover_hubs', {}), staleTime: 0, gcTime: 0 });
  const hubs = search.data ?? [];
  const [chosen, setChosen] = useState<string | null>(null);
  const [typing, setTyping] = useState(false);
  const [typed, setTyped] = useState('');
  const [attempted, setAttempted] = useState(false);
  const [probing, setProbing] = useState(false);
  const [probeError, setProbeError] = useState<UiError | null>(null);

  // The search is never kept after the step closes.
  useEffect(() => () => qc.removeQueries({ queryKey: queryKeys.discoverHubs }), [qc]);

  const selected = chosen ?? (!typing && hubs.length > 0 ? hubs[0]!.address : null);
  const normalised = normaliseHubAddress(typed);
  const canContinue = !probing && (typing ? typed.trim() !== '' : selected !== null);

  const next = async () => {
    if (!canContinue) return;
    if (!typing) {
      const hub = hubs.find((h) => h.address === selected);
      if (hub) onFound(hub);
      return;
    }
    setAttempted(true);
    if (normalised === null) return;
    const listed = hubs.find((h) => sameHubAddress(h.address, normalised));
    if (listed) {
      onFound(listed);
      return;
    }
    setProbing(true);
    setProbeError(null);
    try {
      onFound(await callCommand('probe_hub', { address: normalised }));
    } catch (e) {
      setProbeError(normaliseError(e));
    } finally {
      setProbing(false);
    }
  };

  return (
    <div className="gate-form" data-testid="pair-find" data-keyboard-form>
      <h2 className="gate-heading">{t('pair.find.title')}</h2>
      {search.isPending ? (
        <p className="gate-muted" data-testid="pair-searching">
          <Spinner decorative /> {t('pair.find.searching')}
        </p>
      ) : search.isError ? (
        <Notice tone="danger" title={t('pair.find.failed')} testId="pair-search-failed">
          {searchFailureText(normaliseError(search.error))}
        </Notice>
      ) : hubs.length === 0 ? (
        <Notice tone="warning" title={t('pair.find.none')} testId="pair-none">
          {t('pair.find.noneHint')}
        </Notice>
      ) : (
        <div className="pair-hubs" role="radiogroup" aria-label={t('pair.find.title')}>
          {hubs.map((h) => (
            <button
              key={h.address}
              type="button"
              role="radio"
              aria-checked={!typing && selected === h.address}
              className={`setup-profile${!typing && selected === h.address ? ' setup-profile-on' : ''}`}
              onClick={() => {
                setChosen(h.address);
                setTyping(false);
              }}
              data-testid={`pair-hub-${h.address}`}
            >
              <span className="setup-profile-name">{h.name}</span>
              <LtrText className="setup-profile-meta">{h.address}</LtrText>
              <span className="setup-profile-meta">
                {t('pair.code.fingerprint')} <LtrText>{shortFingerprint(h.fingerprint)}</LtrText>
              </span>
            </button>
          ))}
        </div>
      )}
      <div className="gate-actions gate-actions-start">
        <Button size="sm" variant="ghost" disabled={search.isFetching} onClick={() => void search.refetch()} testId="pair-search-again">
          {t('pair.find.refresh')}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setTyping(true)} testId="pair-type">
          {t('pair.find.type')}
        </Button>
      </div>
      {typing ? (
        <Field
          label={t('pair.find.address')}
          hint={t('pair.find.addressHint', { example: EXAMPLE })}
          error={attempted && normalised === null ? t('pair.find.addressInvalid', { example: EXAMPLE }) : null}
        >
          <input
            type="text"
            dir="ltr"
            autoFocus
            placeholder={EXAMPLE}
            value={typed}
            onChange={(e) => {
              setTyped(e.target.value);
              setAttempted(false);
            }}
            data-testid="pair-address"
          />
        </Field>
      ) : null}
      {probing ? <p className="gate-muted">{t('pair.find.probing')}</p> : null}
      {probeError ? <PairingNotice error={probeError} testId="pair-probe-error" /> : null}
      <div className="gate-actions">
        <Button variant="ghost" onClick={onBack} testId="pair-back">
          {t('common.back')}
        </Button>
        <Button variant="primary" size="lg" disabled={!canContinue} busy={probing} onClick={() => void next()} testId="pair-continue" data-keyboard-action>
          {t('common.continue')}
        </Button>
      </div>
    </div>
  );
}

function PairCode({ hub, onBack }: { hub: HubFound; onBack: () => void }) {
  const t = useT();
  const adopt = useAdoptAppStatus();
  const [same, setSame] = useState(false);
  const [code, setCode] = useState('');
  const [name, setName] = useState('Counter 2');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<UiError | null>(null);
  const ready = /^[0-9]{6}$/.test(code) && same && name.trim() !== '' && !busy;

  const pair = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    try {
      const app = await callCommand('pair_with_hub', { address: hub.address, code, fingerprint: hub.fingerprint, deviceName: name.trim() });
      toast(t('pair.code.paired', { name: hub.name }), { tone: 'success', detail: t('pair.code.pairedHint') });
      adopt(app);
    } catch (e) {
      const failure = normaliseError(e);
      setError(failure);
      if (failure.code === 'pairing_code') {
        setCode('');
        setSame(false);
      }
      // A name another device of the hub goes by: the free name the hub offers takes its place.
      const free = freeNameOffered(failure.message);
      if (free !== null) setName(free);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="gate-form" data-testid="pair-code" data-keyboard-form>
      <h2 className="gate-heading">{t('pair.code.title', { name: hub.name })}</h2>
      <p className="gate-muted">
        {hub.name} · <LtrText>{hub.address}</LtrText>
      </p>
      <div className="field">
        <div className="field-label">{t('pair.code.fingerprint')}</div>
        <div className="field-hint">{t('pair.code.fingerprintHint')}</div>
        <FingerprintGroups value={hub.fingerprint} testId="pair-fingerprint" />
        <label className="pair-same">
          <input type="checkbox" checked={same} onChange={(e) => setSame(e.target.checked)} data-testid="pair-same" />
          <span>{t('pair.code.same')}</span>
        </label>
      </div>
      <Field label={t('pair.code.code')} hint={t('pair.code.codeHint')}>
        <input
          type="text"
          inputMode="numeric"
          dir="ltr"
          placeholder="000000"
          value={code}
          onChange={(e) => setCode(e.target.value.replace(/[^0-9]/g, '').slice(0, 6))}
          data-testid="pair-code-input"
        />
      </Field>
      <Field label={t('pair.code.device')}>
        <input type="text" maxLength={64} value={name} onChange={(e) => setName(e.target.value)} data-testid="pair-device" />
      </Field>
      {error ? <PairingNotice error={error} testId="pair-error" /> : null}
      <div className="gate-actions">
        <Button variant="ghost" onClick={onBack} testId="pair-code-back">
          {t('common.back')}
        </Button>
        <Button variant="primary" size="lg" disabled={!ready} busy={busy} onClick={() => void pair()} testId="pair-submit" data-keyboard-action>
          {t('pair.code.submit')}
        </Button>
      </div>
    </div>
  );
}
