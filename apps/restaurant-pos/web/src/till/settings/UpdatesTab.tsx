// The updates tab: the app's update state with checking, downloading and installing. The
// status follows the core's "update://status" events (the shared update_status read), so a
// download's progress moves without polling; a check that finds an update downloads it at once.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { UpdateStatus } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useOutlet, useUpdateStatus } from '../../shared/frame/reads';
import { errorText } from '../../shared/frame/coreMessages';
import { normaliseError } from '../../shared/frame/uiError';
import { dateFormatter } from '../../shared/helpers/dates';
import { dateLocale, useLang, useT } from '../../shared/i18n';
import { Badge, Button, Spinner, toast, type BadgeTone } from '../../shared/ui';
import { progressPercent } from './syncProblems';
import './settingsTabs.css';

type UpdateState = UpdateStatus['state'];
const CHIP_TONE: Record<UpdateState, BadgeTone> = {
  idle: 'neutral',
  checking: 'accent',
  available: 'accent',
  downloading: 'accent',
  up_to_date: 'success',
  ready: 'success',
  error: 'danger',
};

export function UpdatesTab() {
  const t = useT();
  const lang = useLang();
  const qc = useQueryClient();
  const outlet = useOutlet();
  const status = useUpdateStatus().data as UpdateStatus | undefined;
  const [busy, setBusy] = useState<'check' | 'download' | 'install' | null>(null);
  if (!status) {
    return (
      <div className="gate-spinner" data-testid="updates-pending">
        <Spinner size={28} />
      </div>
    );
  }
  const when = (iso: string | null, time: boolean) =>
    iso ? dateFormatter(dateLocale(lang), outlet.timeZone, time ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(new Date(iso)) : null;
  const keep = (next: UpdateStatus) => qc.setQueryData(queryKeys.update, next);
  const run = async (what: 'check' | 'download' | 'install', failure: string) => {
    setBusy(what);
    try {
      if (what === 'install') {
        await callCommand('install_update', {});
        void qc.invalidateQueries({ queryKey: queryKeys.update });
        return;
      }
      const next = await callCommand(what === 'check' ? 'check_for_update' : 'download_update', {});
      keep(next);
      if (what === 'check' && next.state === 'available') keep(await callCommand('download_update', {}));
    } catch (e) {
      toast(t(failure), { tone: 'error', detail: errorText(normaliseError(e)) });
    } finally {
      setBusy(null);
    }
  };
  const showVersion = status.version && (status.state === 'available' || status.state === 'downloading' || status.state === 'ready');
  const checking = status.state === 'checking' || busy === 'check';
  return (
    <div className="updates-tab" data-testid="updates-tab">
      <div className="sync-tab-head">
        <h2 className="sync-tab-title">
          {t('update.title')} <Badge tone={CHIP_TONE[status.state] ?? 'neutral'} testId="update-chip">{t(`update.state.${status.state}`)}</Badge>
        </h2>
        <Button variant="secondary" testId="update-check" disabled={checking || status.state === 'downloading' || busy !== null} busy={busy === 'check'} onClick={() => void run('check', 'update.checkFailed')}>
          {t('update.checkNow')}
        </Button>
      </div>
      <dl className="settings-rows">
        <dt>{t('update.installed')}</dt>
        <dd data-testid="update-installed">{status.currentVersion}</dd>
        <dt>{t('update.lastChecked')}</dt>
        <dd data-testid="update-last-checked">{when(status.lastCheckedAt, true) ?? t('update.notYet')}</dd>
      </dl>
      {status.state === 'error' && status.error ? <p className="sync-dialog-refusal" data-testid="update-error">{status.error}</p> : null}
      {showVersion ? (
        <div className="update-version" data-testid="update-version">
          <h3 className="sync-dialog-heading">{t('update.version', { version: status.version ?? '' })}</h3>
          {status.pubDate ? <p className="gate-muted">{t('update.released', { date: when(status.pubDate, false) ?? '' })}</p> : null}
          {status.notes ? <p className="update-notes">{status.notes}</p> : null}
          {status.state === 'downloading' ? (
            <div className="update-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progressPercent(status.progress)}>
              <div className="update-progress-bar" style={{ width: `${progressPercent(status.progress)}%` }} />
              <span>{`${progressPercent(status.progress)} %`}</span>
            </div>
          ) : null}
        </div>
      ) : null}
      {status.state === 'available' || (status.state === 'error' && status.version) ? (
        <Button variant="primary" testId="update-download" disabled={busy !== null} busy={busy === 'download'} onClick={() => void run('download', 'update.downloadFailed')}>
          {t(status.state === 'error' ? 'update.retry' : 'update.download')}
        </Button>
      ) : null}
      {status.state === 'ready' ? (
        <div className="update-install">
          <p className="gate-muted">{t('update.restartHint')}</p>
          <Button variant="primary" testId="update-install" disabled={busy !== null} busy={busy === 'install'} onClick={() => void run('install', 'update.installFailed')}>
            {t('update.install')}
          </Button>
        </div>
      ) : null}
      {status.state === 'idle' || status.state === 'up_to_date' ? <p className="gate-muted" data-testid="update-about">{t('update.about')}</p> : null}
    </div>
  );
}
