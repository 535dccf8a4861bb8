// The "Outlet hub" tab of the settings: what this till is in its outlet decides the page. The hub
// shows its service, pairs devices and looks after them; a paired till shows its link, leaves it,
// or comes back with a repair code; a till on its own becomes the hub or is reset to pair. After a
// change of role every cached read goes stale, so the whole interface follows the new role.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { useHubStatus, useSnapshot } from '../../../shared/frame/reads';
import type { AppStatus, HubStatus } from '../../../shared/frame/types';
import { formatTime } from '../../../shared/helpers/dates';
import { normaliseError, type UiError } from '../../../shared/frame/uiError';
import { useT } from '../../../shared/i18n';
import { Badge, Button, Dialog, Field, FingerprintGroups, LtrText, Notice, Spinner, toast } from '../../../shared/ui';
import { pairingErrorText } from '../../gate/setupText';
import { setSetupMode } from '../../gate/setupMode';
import { PairCodeDialog } from './CodeDialogs';
import { DevicesSection, usePairedDevices } from './DevicesSection';
import { ScreensSection } from './ScreensSection';
import { connectedCount, listenProblemText, pairedCount, panelOf, portInput, portValue, repairCodeInput, type OutletHubView } from './hubRules';
import './hub.css';

interface HubFound {
  name: string;
  address: string;
}

function isAppStatus(v: unknown): v is AppStatus {
  return v !== null && typeof v === 'object' && 'configured' in v && 'hub' in v;
}

/** Keeps a role change's answer (the app status, or the outlet hub view) and marks every other read stale. */
export function applyRoleChange(qc: QueryClient, answer: unknown): void {
  let kept: readonly unknown[] | null = null;
  if (isAppStatus(answer)) {
    qc.setQueryData(queryKeys.app, answer);
    kept = queryKeys.app;
  } else if (answer !== null && typeof answer === 'object' && 'role' in answer) {
    qc.setQueryData(queryKeys.outletHub, answer);
    kept = queryKeys.outletHub;
  }
  void qc.invalidateQueries({ predicate: (q) => kept === null || q.queryKey[0] !== kept[0] });
}

function errorOf(e: unknown): string {
  return errorText(normaliseError(e));
}

function Heading({ sentence, managerName }: { sentence: string; managerName: string | null }) {
  const t = useT();
  return (
    <header className="hub-head">
      <h2 className="sync-tab-title">{t('hub.title')}</h2>
      <p data-testid="hub-sentence">{sentence}</p>
      {managerName ? <p className="gate-muted" data-testid="settings-opened-by">{t('settings.manager.by', { name: managerName })}</p> : null}
    </header>
  );
}

function HubPanel({ view, managerName }: { view: OutletHubView; managerName: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const status = useHubStatus().data;
  const devices = usePairedDevices().data;
  const [pairing, setPairing] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [busy, setBusy] = useState(false);
  const [stopError, setStopError] = useState<string | null>(null);
  const service = view.service;
  const paired = pairedCount(service, devices);
  const connected = connectedCount(service, devices);
  // The hub's count moved (a till connected, or went away): the rows are read again at once.
  const online = `${status?.devicesOnline ?? ''}:${service?.devicesOnline ?? ''}`;
  useEffect(() => {
    void qc.invalidateQueries({ queryKey: queryKeys.pairedDevices });
  }, [qc, online]);
  const problem = service && !service.listening ? listenProblemText(service.problem) : null;
  // The hub's status event says at once when its port opens or is lost: the view is read again.
  const statusProblem = status?.hubProblem ? `${status.hubProblem.kind}:${status.hubProblem.port ?? ''}` : '';
  useEffect(() => {
    void qc.invalidateQueries({ queryKey: queryKeys.outletHub });
  }, [qc, statusProblem]);
  const stop = async () => {
    setBusy(true);
    setStopError(null);
    try {
      const answer = await callCommand('hub_disable', {});
      toast(t('hub.stop.done'), { tone: 'success' });
      setStopping(false);
      applyRoleChange(qc, answer);
    } catch (e) {
      setStopError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="hub-tab" data-testid="hub-panel-hub">
      <Heading sentence={t('hub.hub.subtitle')} managerName={managerName} />
      <div>
        <Button variant="primary" testId="hub-pair" onClick={() => setPairing(true)}>{t('hub.pair')}</Button>
      </div>
      {service ? (
        <section className="hub-card" data-testid="hub-service">
          <dl className="settings-rows">
            <dt>{t('hub.service')}</dt>
            <dd>
              <Badge tone={service.listening ? 'success' : 'danger'} testId="hub-service-state">{t(service.listening ? 'hub.running' : 'hub.stopped')}</Badge>
            </dd>
            <dt>{t('hub.addresses')}</dt>
            <dd className="hub-addresses" data-testid="hub-service-addresses">
              {service.addresses.length > 0 ? (
                service.addresses.map((a) => <LtrText key={a}>{a}</LtrText>)
              ) : (
                <span className="hub-error" data-testid="hub-service-no-address">{t('hub.noAddress', { port: service.port })}</span>
              )}
            </dd>
            <dt>{t('devices.title')}</dt>
            <dd data-testid="hub-service-devices">{t('hub.devicesOnline', connected)}</dd>
            <dt>{t('hub.erp')}</dt>
            <dd>
              {status && !status.serverReachable ? <Badge tone="warning" testId="hub-service-erp">{t('hub.erp.down')}</Badge> : <span data-testid="hub-service-erp">{t('hub.erp.ok')}</span>}
            </dd>
          </dl>
          <h3 className="sync-dialog-heading">{t('hub.fingerprint')}</h3>
          <FingerprintGroups value={service.fingerprint} testId="hub-service-fingerprint" />
          <p className="gate-muted">{t('hub.fingerprintHint')}</p>
          {problem ? (
            <Notice tone="danger" title={t(problem.key, problem.params)} testId="hub-service-problem">
              {service.problem?.kind === 'port_unavailable' ? <p>{service.problem.detail}</p> : null}
              <p>{t('hub.portRetrying')}</p>
            </Notice>
          ) : !service.listening ? (
            <p className="hub-error">{t('hub.stoppedHint')}</p>
          ) : null}
        </section>
      ) : null}
      <DevicesSection />
      <ScreensSection />
      <section className="hub-card">
        <div>
          <Button variant="danger" disabled={paired > 0} testId="hub-stop" onClick={() => { setStopError(null); setStopping(true); }}>{t('hub.stop')}</Button>
        </div>
        {paired > 0 ? <p className="gate-muted" data-testid="hub-stop-blocked">{t('hub.stop.blocked', { n: paired })}</p> : null}
      </section>
      {pairing ? <PairCodeDialog onClose={() => setPairing(false)} /> : null}
      {stopping ? (
        <Dialog
          title={t('hub.stop.title')}
          subtitle={t('hub.stop.body')}
          onClose={() => setStopping(false)}
          testId="hub-stop-dialog"
          footer={
            <>
              <Button variant="ghost" onClick={() => setStopping(false)}>{t('common.cancel')}</Button>
              <Button variant="danger" busy={busy} disabled={busy} testId="hub-stop-confirm" onClick={() => void stop()}>{t('hub.stop')}</Button>
            </>
          }
        >
          {stopError ? <Notice tone="danger" title={t('hub.stop.failed')} testId="hub-stop-error">{stopError}</Notice> : null}
        </Dialog>
      ) : null}
    </div>
  );
}

function TerminalPanel({ view, managerName }: { view: OutletHubView; managerName: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const zone = useSnapshot().data?.profile.siteTimezone ?? null;
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [repairError, setRepairError] = useState<UiError | null>(null);
  const [leaving, setLeaving] = useState(false);
  const [leaveError, setLeaveError] = useState<string | null>(null);
  const hub = view.hub;
  const pending = view.pending;
  const repair = async () => {
    if (code.length !== 6 || busy) return;
    setBusy(true);
    setRepairError(null);
    try {
      const app = await callCommand('repair_hub_link', { code });
      qc.setQueryData(queryKeys.app, app);
      qc.setQueryData<HubStatus>(queryKeys.hub, app.hub);
      toast(t('hub.repair.done'), { tone: 'success' });
      setCode('');
      void qc.invalidateQueries({ queryKey: queryKeys.outletHub });
    } catch (e) {
      setRepairError(normaliseError(e));
    } finally {
      setBusy(false);
    }
  };
  const unpair = async () => {
    setBusy(true);
    setLeaveError(null);
    try {
      const answer = await callCommand('unpair_from_hub', {});
      setLeaving(false);
      applyRoleChange(qc, answer);
    } catch (e) {
      setLeaveError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };
  const failure = repairError ? pairingErrorText(repairError) : null;
  return (
    <div className="hub-tab" data-testid="hub-panel-terminal">
      <Heading sentence={t('hub.terminal.subtitle')} managerName={managerName} />
      {hub?.revoked ? (
        <section className="hub-card hub-card-danger" data-testid="hub-revoked">
          <h3 className="sync-dialog-heading">{t('hub.revoked.title')}</h3>
          <p>{t('hub.revoked.body')}</p>
          {pending > 0 ? <p className="hub-error" data-testid="hub-revoked-pending">{t('hub.revoked.pending', { n: pending })}</p> : null}
          <div className="hub-inline" data-keyboard-form>
            <Field label={t('hub.repair.code')}>
              <input
                type="text"
                inputMode="numeric"
                dir="ltr"
                placeholder="000000"
                value={code}
                onChange={(e) => setCode(repairCodeInput(e.target.value))}
                data-testid="hub-repair-code-input"
              />
            </Field>
            <Button variant="primary" busy={busy} disabled={busy || code.length !== 6} testId="hub-repair-submit" onClick={() => void repair()} data-keyboard-action>
              {t('hub.repair.submit')}
            </Button>
          </div>
          {failure ? (
            <Notice tone="danger" title={`${t('hub.repair.failed')} · ${failure.title}`} testId="hub-repair-error">
              {failure.text}
            </Notice>
          ) : null}
        </section>
      ) : null}
      {hub ? (
        <section className="hub-card" data-testid="hub-link">
          <dl className="settings-rows">
            <dt>{t('hub.terminal.hub')}</dt>
            <dd data-testid="hub-link-name">{hub.name}</dd>
            <dt>{t('hub.terminal.address')}</dt>
            <dd><LtrText testId="hub-link-address">{hub.address}</LtrText></dd>
            <dt>{t('hub.terminal.status')}</dt>
            <dd>
              {hub.revoked ? (
                <Badge tone="danger" testId="hub-link-state">{t('devices.revoked')}</Badge>
              ) : hub.online ? (
                <Badge tone="success" testId="hub-link-state">{t('hub.terminal.online')}</Badge>
              ) : (
                <span className="hub-error" data-testid="hub-link-state">{t('hub.terminal.offline')}</span>
              )}
            </dd>
            <dt>{t('hub.terminal.lastContact')}</dt>
            <dd data-testid="hub-link-contact">{hub.lastContactAt ? formatTime(hub.lastContactAt, zone) : t('hub.terminal.never')}</dd>
            <dt>{t('hub.terminal.pending')}</dt>
            <dd className={pending > 0 ? 'hub-error' : ''} data-testid="hub-link-pending">{pending}</dd>
          </dl>
          {hub.fingerprint ? <FingerprintGroups value={hub.fingerprint} testId="hub-link-fingerprint" /> : null}
        </section>
      ) : null}
      <section className="hub-card">
        <div>
          <Button variant="danger" testId="hub-unpair" onClick={() => { setLeaveError(null); setLeaving(true); }}>{t('hub.unpair')}</Button>
        </div>
        <p className="gate-muted">{t('hub.unpair.hint')}</p>
      </section>
      {leaving ? (
        <UnsentBlockedDialog
          keys="hub.unpair"
          testId="hub-unpair"
          pending={pending}
          keptOnDevice={hub?.revoked === true}
          busy={busy}
          error={leaveError}
          onClose={() => setLeaving(false)}
          onConfirm={() => void unpair()}
        />
      ) : null}
    </div>
  );
}

/**
 * A confirmation that is held back while this till has changes the hub has not taken yet: the
 * texts are `keys` (the button), `keys.title`, `keys.body`, `keys.pending` and `keys.failed`.
 * With `keptOnDevice` (a hub that removed this till takes nothing more from it) the changes do not
 * hold it back: they stay on this till, said by `keys.kept`, and go once it is paired again.
 */
function UnsentBlockedDialog({
  keys,
  titleKey = `${keys}.title`,
  bodyKey = `${keys}.body`,
  testId,
  pending,
  keptOnDevice = false,
  busy,
  error,
  onClose,
  onConfirm,
}: {
  keys: string;
  titleKey?: string;
  bodyKey?: string;
  testId: string;
  pending: number;
  keptOnDevice?: boolean;
  busy: boolean;
  error: string | null;
  onClose: () => void;
  onConfirm: () => void;
}) {
  const t = useT();
  return (
    <Dialog
      title={t(titleKey)}
      subtitle={t(bodyKey)}
      onClose={onClose}
      testId={`${testId}-dialog`}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="danger" busy={busy} disabled={busy || (pending > 0 && !keptOnDevice)} testId={`${testId}-confirm`} onClick={onConfirm}>{t(keys)}</Button>
        </>
      }
    >
      {pending > 0 ? (
        <p className="hub-error" data-testid={`${testId}-pending`}>{t(keptOnDevice ? `${keys}.kept` : `${keys}.pending`, { n: pending })}</p>
      ) : null}
      {error ? <Notice tone="danger" title={t(`${keys}.failed`)} testId={`${testId}-error`}>{error}</Notice> : null}
    </Dialog>
  );
}

function EnableDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const search = useQuery({ queryKey: queryKeys.discoverHubs, queryFn: () => callCommand('discover_hubs', {}), staleTime: 0, gcTime: 0, retry: false });
  useEffect(() => () => qc.removeQueries({ queryKey: queryKeys.discoverHubs }), [qc]);
  const [port, setPort] = useState('');
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const value = portValue(port);
  const found = search.data?.[0] ?? null;
  const enable = async () => {
    setTried(true);
    if (value === undefined) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await callCommand('hub_enable', { port: value });
      toast(t('hub.enable.done'), { tone: 'success' });
      onClose();
      applyRoleChange(qc, answer);
    } catch (e) {
      setError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={t('hub.enable.title')}
      subtitle={t('hub.enable.body')}
      onClose={onClose}
      testId="hub-enable-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" busy={busy} disabled={busy || search.isFetching} testId="hub-enable-confirm" onClick={() => void enable()}>{t('hub.enable')}</Button>
        </>
      }
    >
      {search.isFetching ? (
        <p className="gate-muted" data-testid="hub-enable-searching"><Spinner size={16} /> {t('hub.enable.searching')}</p>
      ) : found ? (
        <Notice tone="warning" testId="hub-enable-found">{t('hub.enable.found', { name: found.name, address: found.address })}</Notice>
      ) : null}
      <Field
        label={`${t('hub.enable.port')} · ${t('common.optional')}`}
        hint={t('hub.enable.portHint')}
        error={tried && value === undefined ? t('hub.enable.portInvalid') : null}
      >
        <input type="text" inputMode="numeric" dir="ltr" value={port} onChange={(e) => setPort(portInput(e.target.value))} data-testid="hub-enable-port" />
      </Field>
      {error ? <Notice tone="danger" title={t('hub.enable.failed')} testId="hub-enable-error">{error}</Notice> : null}
    </Dialog>
  );
}

function StandalonePanel({ view, managerName }: { view: OutletHubView; managerName: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const [enabling, setEnabling] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const pending = view.pending;
  const reset = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await callCommand('reset_to_pair', {});
      setSetupMode('hub');
      setResetting(false);
      applyRoleChange(qc, answer);
    } catch (e) {
      setError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="hub-tab" data-testid="hub-panel-standalone">
      <Heading sentence={t('hub.standalone.subtitle')} managerName={managerName} />
      <div className="hub-choices">
        <section className="hub-card">
          <h3 className="sync-dialog-heading">{t('hub.enable.title')}</h3>
          <p className="gate-muted">{t('hub.enable.body')}</p>
          <div><Button variant="primary" testId="hub-enable" onClick={() => setEnabling(true)}>{t('hub.enable')}</Button></div>
        </section>
        <section className="hub-card">
          <h3 className="sync-dialog-heading">{t('hub.join.title')}</h3>
          <p className="gate-muted">{t('hub.join.body')}</p>
          <div><Button variant="secondary" testId="hub-join" onClick={() => { setError(null); setResetting(true); }}>{t('hub.join')}</Button></div>
        </section>
      </div>
      {enabling ? <EnableDialog onClose={() => setEnabling(false)} /> : null}
      {resetting ? (
        <UnsentBlockedDialog
          keys="hub.join"
          titleKey="hub.join.confirmTitle"
          bodyKey="hub.join.confirmBody"
          testId="hub-join"
          pending={pending}
          busy={busy}
          error={error}
          onClose={() => setResetting(false)}
          onConfirm={() => void reset()}
        />
      ) : null}
    </div>
  );
}

export function HubTab({ managerName }: { managerName: string | null }) {
  const t = useT();
  const view = useQuery({ queryKey: queryKeys.outletHub, queryFn: () => callCommand('outlet_hub', {}), staleTime: 0, refetchInterval: 10_000 });
  if (!view.data) {
    if (view.error) {
      return (
        <Notice tone="danger" title={t('error.server')} testId="hub-error">
          {errorOf(view.error)}
        </Notice>
      );
    }
    return <Spinner size={28} />;
  }
  const panel = panelOf(view.data.role);
  if (panel === 'hub') return <HubPanel view={view.data} managerName={managerName} />;
  if (panel === 'terminal') return <TerminalPanel view={view.data} managerName={managerName} />;
  return <StandalonePanel view={view.data} managerName={managerName} />;
}
