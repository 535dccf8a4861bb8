// The "This device" tab: what this till is, its log folder and the on-screen keyboard's mode.
import { useQuery } from '@tanstack/react-query';
import { callCommand } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useHubStatus } from '../../shared/frame/reads';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { setKeyboardMode, useKeyboardMode } from '../../shared/keyboard/mode';
import { Button, LtrText, Segmented, toast } from '../../shared/ui';
import './settingsTabs.css';

const MODES = ['auto', 'always', 'off'] as const;

export function DeviceTab() {
  const t = useT();
  const app = useAppStatus().data;
  const role = useHubStatus().data?.role ?? app?.hub.role ?? 'standalone';
  const mode = useKeyboardMode();
  const logs = useQuery({ queryKey: queryKeys.logFolder, queryFn: () => callCommand('log_folder', {}), staleTime: Infinity });
  const device = app?.device;
  const open = async () => {
    try {
      await callCommand('open_log_folder', {});
    } catch (e) {
      toast(t('device.logs.openFailed'), { tone: 'error', detail: errorText(normaliseError(e)) });
    }
  };
  return (
    <div className="device-tab" data-testid="device-tab">
      <h2 className="sync-tab-title">{t('device.title')}</h2>
      <dl className="settings-rows">
        <dt>{t('device.name')}</dt>
        <dd data-testid="device-name">{device ? `${device.deviceName} (${device.deviceShort})` : ''}</dd>
        <dt>{t('device.outlet')}</dt>
        <dd data-testid="device-outlet">{app?.outlet ?? ''}</dd>
        <dt>{t('device.server')}</dt>
        <dd data-testid="device-site">{device?.siteName ?? ''}</dd>
        <dt>{t('device.role')}</dt>
        <dd data-testid="device-role">{t(`device.role.${role}`)}</dd>
        <dt>{t('device.version')}</dt>
        <dd data-testid="device-version">{app?.appVersion ?? ''}</dd>
      </dl>
      {typeof logs.data === 'string' ? (
        <section className="device-section" data-testid="device-logs">
          <h3 className="sync-dialog-heading">{t('device.logs.title')}</h3>
          <LtrText className="device-path">{logs.data}</LtrText>
          <p className="gate-muted">{t('device.logs.hint')}</p>
          <Button variant="secondary" testId="device-open-logs" onClick={() => void open()}>{t('device.logs.open')}</Button>
        </section>
      ) : null}
      <section className="device-section">
        <h3 className="sync-dialog-heading">{t('keyboard.title')}</h3>
        <Segmented value={mode} label={t('keyboard.title')} onChange={setKeyboardMode} options={MODES.map((m) => ({ value: m, label: t(`keyboard.mode.${m}`), testId: `keyboard-mode-${m}` }))} />
        <p className="gate-muted" data-testid="keyboard-hint">{t(`keyboard.hint.${mode}`)}</p>
      </section>
    </div>
  );
}
