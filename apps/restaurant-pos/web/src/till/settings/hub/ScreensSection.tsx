// The kitchen screens following this hub in a browser: each with its station and when it was last
// seen; removing one closes its live stream at once (it is told "hub://revoked") and its browser
// shows the pairing form again. Removed screens stay listed, last.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { useSnapshot } from '../../../shared/frame/reads';
import { formatTime } from '../../../shared/helpers/dates';
import { normaliseError } from '../../../shared/frame/uiError';
import { useT } from '../../../shared/i18n';
import { Badge, Button, Dialog, Spinner, toast } from '../../../shared/ui';
import { screenStation, type PairedScreen } from './hubRules';

function RemoveScreenDialog({ screen, onClose }: { screen: PairedScreen; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      qc.setQueryData(queryKeys.pairedScreens, await callCommand('revoke_screen', { clientId: screen.clientId }));
      toast(t('screens.removed', { name: screen.name }), { tone: 'success' });
      onClose();
    } catch (e) {
      toast(t('screens.removeFailed'), { tone: 'error', detail: errorText(normaliseError(e)) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={t('screens.remove.title', { name: screen.name })}
      subtitle={t('screens.remove.subtitle')}
      onClose={onClose}
      testId="hub-screen-remove-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} testId="hub-screen-remove-cancel">{t('common.cancel')}</Button>
          <Button variant="danger" busy={busy} disabled={busy} onClick={() => void remove()} testId="hub-screen-remove-confirm">{t('devices.remove')}</Button>
        </>
      }
    >
      <p>{t('screens.remove.hint')}</p>
    </Dialog>
  );
}

export function ScreensSection() {
  const t = useT();
  const zone = useSnapshot().data?.profile.siteTimezone ?? null;
  const screens = useQuery({
    queryKey: queryKeys.pairedScreens,
    queryFn: () => callCommand('paired_screens', {}),
    staleTime: 0,
    refetchInterval: 30_000,
  });
  const [removing, setRemoving] = useState<PairedScreen | null>(null);
  const list = screens.data ?? [];
  return (
    <section className="hub-card" data-testid="hub-screens">
      <h3 className="sync-dialog-heading">{t('screens.title')}</h3>
      <p className="gate-muted">{t('screens.subtitle')}</p>
      {!screens.data ? (
        screens.error ? <p className="hub-error">{errorText(normaliseError(screens.error))}</p> : <Spinner size={24} />
      ) : list.length === 0 ? (
        <p className="gate-muted" data-testid="hub-screens-none">{t('screens.none')}</p>
      ) : (
        <ul className="hub-device-list">
          {list.map((s) => {
            const id = `hub-screen-${s.clientId}`;
            const station = screenStation(s);
            return (
              <li key={s.clientId} className={`hub-device${s.revoked ? ' hub-device-removed' : ''}`} data-testid={id} data-revoked={s.revoked ? 'true' : 'false'}>
                <div className="hub-device-head">
                  <div className="hub-device-names">
                    <span className="hub-device-name" data-testid={`${id}-name`}>{s.name}</span>
                    <span className="gate-muted" data-testid={`${id}-station`}>
                      {station ? <bdi>{station}</bdi> : t('screens.allStations')}
                    </span>
                  </div>
                </div>
                <div className="hub-device-status">
                  {s.revoked ? <Badge tone="danger" testId={`${id}-state`}>{t('devices.revoked')}</Badge> : null}
                  {s.lastSeenAt ? <span className="gate-muted">{t('devices.lastSeen', { time: formatTime(s.lastSeenAt, zone) })}</span> : null}
                  <span className="printers-spacer" />
                  {!s.revoked ? (
                    <Button variant="danger" size="sm" testId={`${id}-remove`} onClick={() => setRemoving(s)}>
                      {t('devices.remove')}
                    </Button>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {removing ? <RemoveScreenDialog screen={removing} onClose={() => setRemoving(null)} /> : null}
    </section>
  );
}
