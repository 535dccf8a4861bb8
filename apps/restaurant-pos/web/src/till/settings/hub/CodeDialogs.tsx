// The code dialogs of the outlet-hub tab: a pairing code for a till or waiter phone, a code and
// page for a kitchen screen, and a repair code that lets a removed device back in. A code lives
// only while its dialog is open; an expired one stays struck through until a new one is made.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { useSnapshot } from '../../../shared/frame/reads';
import { countdown } from '../../../shared/helpers/dates';
import { normaliseError, type UiError } from '../../../shared/frame/uiError';
import { pickName, useT } from '../../../shared/i18n';
import { Button, Dialog, Field, FingerprintGroups, LtrText, Notice, QrImage, Segmented, Spinner, useNow } from '../../../shared/ui';
import { codeExpired, kdsPageLink, pairingQrText, type PairedDevice, type PairingCode } from './hubRules';

const NAME_LIMIT = 64;

/** The code in large digits and how long it stays valid. */
function CodeFigure({ code, testId }: { code: PairingCode; testId: string }) {
  const t = useT();
  const now = useNow(1000);
  const expired = codeExpired(code, now);
  return (
    <div className="hub-code-figure">
      <LtrText className={`hub-code${expired ? ' hub-code-expired' : ''}`} testId={`${testId}-code`}>
        {code.code}
      </LtrText>
      <p className={expired ? 'hub-error' : 'gate-muted'} data-testid={`${testId}-validity`}>
        {expired ? t('hub.code.expired') : t('hub.code.expiresIn', { time: countdown(code.expiresAt, now) })}
      </p>
    </div>
  );
}

function Addresses({ list, testId }: { list: readonly string[]; testId: string }) {
  return (
    <div className="hub-addresses" data-testid={testId}>
      {list.map((a) => (
        <LtrText key={a} className="settings-address">
          {a}
        </LtrText>
      ))}
    </div>
  );
}

function DeviceCode() {
  const t = useT();
  const [code, setCode] = useState<PairingCode | null>(null);
  const [error, setError] = useState<UiError | null>(null);
  const [asking, setAsking] = useState(false);
  const ask = async () => {
    setAsking(true);
    setError(null);
    try {
      setCode(await callCommand('device_pairing_code', {}));
    } catch (e) {
      setError(normaliseError(e));
    } finally {
      setAsking(false);
    }
  };
  useEffect(() => {
    void ask();
  }, []);
  return (
    <div className="hub-code-body">
      {error ? (
        <Notice tone="danger" title={t('hub.code.failed')} testId="hub-code-error">
          {errorText(error)}
        </Notice>
      ) : null}
      {code ? (
        <div className="hub-code-layout" data-testid="hub-device-code">
          <div className="hub-code-qr">
            <QrImage value={pairingQrText(code)} label={t('hub.code.scan')} testId="hub-code-qr" />
            <p className="gate-muted">{t('hub.code.scan')}</p>
          </div>
          <div className="hub-code-side">
            <CodeFigure code={code} testId="hub-pairing" />
            <h3 className="sync-dialog-heading">{t('devices.code.address')}</h3>
            {code.addresses.length > 0 ? (
              <Addresses list={code.addresses} testId="hub-code-addresses" />
            ) : (
              <Notice tone="warning" testId="hub-code-no-address">
                {t('hub.code.noAddress', { code: code.code })}
              </Notice>
            )}
            <h3 className="sync-dialog-heading">{t('devices.code.fingerprint')}</h3>
            <FingerprintGroups value={code.fingerprint} testId="hub-code-fingerprint" />
            <p className="gate-muted">
              {t('hub.code.oneTime')} {t('hub.code.next')}
            </p>
          </div>
        </div>
      ) : !error ? (
        <Spinner size={28} />
      ) : null}
      <Button variant="secondary" busy={asking} disabled={asking} testId="hub-code-new" onClick={() => void ask()}>
        {t('hub.code.new')}
      </Button>
    </div>
  );
}

interface StationRecord {
  name: string;
  station_name?: string | null;
  station_name_ar?: string | null;
  disabled?: unknown;
}

function KdsCode() {
  const t = useT();
  const snapshot = useSnapshot().data;
  const stations = ((snapshot?.stations ?? []) as unknown as StationRecord[]).filter((s) => !s.disabled);
  const nameOf = (s: StationRecord | undefined) => (s ? pickName(s.station_name ?? s.name, s.station_name_ar ?? null) : '');
  const [station, setStation] = useState<string>(stations[0]?.name ?? '');
  const [name, setName] = useState<string>(nameOf(stations[0]));
  const [code, setCode] = useState<PairingCode | null>(null);
  const [error, setError] = useState<UiError | null>(null);
  const [asking, setAsking] = useState(false);
  useEffect(() => {
    if (station === '' && stations[0]) {
      setStation(stations[0].name);
      setName(nameOf(stations[0]));
    }
  }, [stations.length]);
  const choose = (value: string) => {
    setStation(value);
    setName(nameOf(stations.find((s) => s.name === value)));
    setCode(null);
  };
  const ask = async () => {
    setAsking(true);
    setError(null);
    try {
      setCode(await callCommand('kds_pairing_code', { station, name: name.trim() }));
    } catch (e) {
      setError(normaliseError(e));
    } finally {
      setAsking(false);
    }
  };
  const link = code ? kdsPageLink(code) : null;
  return (
    <div className="hub-code-body">
      <Field label={t('hub.code.kds.station')}>
        <select value={station} onChange={(e) => choose(e.target.value)} data-testid="hub-kds-station">
          {stations.map((s) => (
            <option key={s.name} value={s.name}>
              {nameOf(s)}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('hub.code.kds.name')}>
        <input type="text" value={name} maxLength={NAME_LIMIT} onChange={(e) => setName(e.target.value.slice(0, NAME_LIMIT))} data-testid="hub-kds-name" />
      </Field>
      <Button variant={code ? 'secondary' : 'primary'} busy={asking} disabled={asking || station === ''} testId="hub-kds-create" onClick={() => void ask()}>
        {code ? t('hub.code.new') : t('hub.code.kds.create')}
      </Button>
      {error ? (
        <Notice tone="danger" title={t('hub.code.failed')} testId="hub-code-error">
          {errorText(error)}
        </Notice>
      ) : null}
      {code ? (
        <div className="hub-code-layout" data-testid="hub-kds-code">
          {link ? (
            <div className="hub-code-qr">
              <QrImage value={link} label={t('hub.code.kds.page')} testId="hub-kds-qr" />
            </div>
          ) : null}
          <div className="hub-code-side">
            <CodeFigure code={code} testId="hub-kds" />
            <h3 className="sync-dialog-heading">{t('hub.code.kds.page')}</h3>
            {link ? (
              <LtrText className="settings-address" testId="hub-kds-link">
                {link}
              </LtrText>
            ) : (
              <Notice tone="warning" testId="hub-kds-no-address">
                {t('hub.code.kds.noAddress', { code: code.code })}
              </Notice>
            )}
            <h3 className="sync-dialog-heading">{t('devices.code.fingerprint')}</h3>
            <FingerprintGroups value={code.fingerprint} testId="hub-kds-fingerprint" />
            {/* Without a link there is no QR to scan: the hint asks only for the fingerprint. */}
            <p className="gate-muted" data-testid="hub-kds-hint">{t(link ? 'hub.code.kds.hint' : 'hub.code.kds.hintNoLink')}</p>
          </div>
        </div>
      ) : null}
    </div>
  );
}

export function PairCodeDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const [kind, setKind] = useState<'device' | 'kds'>('device');
  return (
    <Dialog title={t('devices.code.title')} subtitle={t('devices.code.subtitle')} onClose={onClose} testId="hub-code-dialog" className="hub-dialog">
      <Segmented
        label={t('devices.code.title')}
        value={kind}
        onChange={setKind}
        options={[
          { value: 'device', label: t('hub.code.kind.device'), testId: 'hub-code-kind-device' },
          { value: 'kds', label: t('hub.code.kind.kds'), testId: 'hub-code-kind-kds' },
        ]}
      />
      {kind === 'device' ? <DeviceCode /> : <KdsCode />}
    </Dialog>
  );
}

export function RepairCodeDialog({ device, onClose }: { device: PairedDevice; onClose: () => void }) {
  const t = useT();
  const code = useQuery({
    queryKey: ['device_repair_code', device.terminalId],
    queryFn: () => callCommand('device_repair_code', { terminalId: device.terminalId }),
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  const pending = device.pendingAtTerminal ?? 0;
  return (
    <Dialog
      title={t('devices.repair.title', { name: device.name })}
      subtitle={t('devices.repair.subtitle', { name: device.name })}
      onClose={onClose}
      testId="hub-repair-dialog"
      className="hub-dialog"
    >
      {code.error ? (
        <Notice tone="danger" title={t('devices.repairFailed')} testId="hub-repair-error">
          {errorText(normaliseError(code.error))}
        </Notice>
      ) : code.data ? (
        <div className="hub-code-layout" data-testid="hub-repair-code">
          <div className="hub-code-qr">
            <QrImage value={pairingQrText(code.data)} label={t('hub.code.scan')} testId="hub-repair-qr" />
          </div>
          <div className="hub-code-side">
            <CodeFigure code={code.data} testId="hub-repair-figure" />
            {pending > 0 ? <p className="hub-error">{t('devices.pending', { n: pending })}</p> : null}
            <h3 className="sync-dialog-heading">{t('devices.code.fingerprint')}</h3>
            <FingerprintGroups value={code.data.fingerprint} testId="hub-repair-fingerprint" />
            <p className="gate-muted">{t('devices.repair.hint')}</p>
          </div>
        </div>
      ) : (
        <Spinner size={28} />
      )}
    </Dialog>
  );
}
