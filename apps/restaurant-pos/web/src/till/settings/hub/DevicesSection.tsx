// The devices paired with this hub: each with its type, platform and state; confirming what a
// device is, renaming, removing, and letting a removed one back in with a repair code. One device
// action runs at a time.
import { useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { useOutlet, useSnapshot } from '../../../shared/frame/reads';
import { formatTime } from '../../../shared/helpers/dates';
import { normaliseError } from '../../../shared/frame/uiError';
import { useT } from '../../../shared/i18n';
import { Badge, Button, Dialog, Field, Spinner, toast } from '../../../shared/ui';
import { RepairCodeDialog } from './CodeDialogs';
import { useShareWords } from '../../bill/BillParts';
import { orderLabel } from '../../orders/labels';
import { canLetBackIn, deviceTypeKey, phoneAsTill, platformKey, preselectedType, removalConfirmsHeld, removalLines, type HeldShare, type PairedDevice } from './hubRules';

const NAME_LIMIT = 64;

export function usePairedDevices() {
  return useQuery({
    queryKey: queryKeys.pairedDevices,
    queryFn: () => callCommand('paired_devices', {}),
    staleTime: 0,
    refetchInterval: 30_000,
  });
}

function DeviceIcon({ type }: { type: string | null }) {
  const path =
    type === 'waiter'
      ? 'M8 3h8a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1zM11 18h2'
      : type === 'kds'
        ? 'M3 5h18v11H3zM9 20h6M12 16v4'
        : 'M4 4h16v10H4zM8 18h8M6 14l-1 4h14l-1-4';
  return (
    <svg className="hub-device-icon" viewBox="0 0 24 24" width={28} height={28} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinejoin="round">
      <path d={path} />
    </svg>
  );
}

interface RowProps {
  device: PairedDevice;
  all: readonly PairedDevice[];
  types: readonly string[];
  busy: boolean;
  zone: string | null;
  run: (f: () => Promise<void>) => Promise<void>;
  onRemove: () => void;
  onRename: () => void;
  onRepair: () => void;
}

function DeviceRow({ device, all, types, busy, zone, run, onRemove, onRename, onRepair }: RowProps) {
  const t = useT();
  const qc = useQueryClient();
  const [chosen, setChosen] = useState<string | null>(null);
  const type = device.deviceType ?? device.claimedType;
  const selected = preselectedType(device, types, chosen);
  const blockedAsTill = phoneAsTill(device, selected);
  const platform = platformKey(device.platform);
  const pending = device.pendingAtTerminal ?? 0;
  const id = `hub-device-${device.terminalId}`;
  const typeName = (code: string | null) => t(deviceTypeKey(code));
  const confirm = () =>
    run(async () => {
      if (!selected) return;
      try {
        await callCommand('confirm_device', { terminalId: device.terminalId, deviceType: selected });
        void qc.invalidateQueries({ queryKey: queryKeys.pairedDevices });
        toast(t('devices.confirmed', { name: device.name, type: typeName(selected) }), { tone: 'success' });
      } catch (e) {
        toast(t('devices.confirmFailed'), { tone: 'error', detail: errorText(normaliseError(e)) });
      }
    });
  return (
    <li className={`hub-device${device.revoked ? ' hub-device-removed' : ''}`} data-testid={id} data-revoked={device.revoked ? 'true' : 'false'}>
      <div className="hub-device-head">
        <DeviceIcon type={type} />
        <div className="hub-device-names">
          <span className="hub-device-name" data-testid={`${id}-name`}>{device.name}</span>
          <span className="gate-muted">
            {device.deviceShort ? <bdi dir="ltr">{device.deviceShort}</bdi> : null}
            {device.deviceShort ? ' · ' : ''}
            <span data-testid={`${id}-type`}>{typeName(device.deviceType)}</span>
            {device.platform ? ` · ${platform ? t(platform) : device.platform}` : ''}
            {device.appVersion ? ` · ${t('devices.app', { version: device.appVersion })}` : ''}
          </span>
        </div>
      </div>
      {!device.revoked && device.sharesShortWith && device.sharesShortWith.length > 0 ? (
        <p className="hub-error" role="alert" data-testid={`${id}-short-shared`}>
          {t('devices.sharedShort', { short: device.deviceShort ?? '', names: device.sharesShortWith.join(', ') })}
        </p>
      ) : null}
      {device.awaitingConfirmation ? (
        <div className="hub-awaiting" data-testid={`${id}-awaiting`}>
          <strong>{t('devices.awaiting')}</strong>
          <p>{t('devices.awaiting.hint', { type: typeName(device.claimedType) })}</p>
          <div className="hub-inline">
            <Field label={t('devices.confirmAs')}>
              <select value={selected ?? ''} onChange={(e) => setChosen(e.target.value)} data-testid={`${id}-confirm-type`}>
                {types.map((code) => (
                  <option key={code} value={code}>
                    {typeName(code)}
                  </option>
                ))}
              </select>
            </Field>
            <Button variant="primary" disabled={busy || blockedAsTill || !selected} testId={`${id}-confirm`} onClick={() => void confirm()}>
              {t('devices.confirm')}
            </Button>
          </div>
          {blockedAsTill ? <p className="hub-error" data-testid={`${id}-phone-as-till`}>{t('devices.phoneAsTill')}</p> : null}
        </div>
      ) : null}
      <div className="hub-device-status">
        {device.revoked ? (
          <Badge tone="danger" testId={`${id}-state`}>{t('devices.revoked')}</Badge>
        ) : device.online ? (
          <Badge tone="success" testId={`${id}-state`}>{t('devices.online')}</Badge>
        ) : (
          <Badge tone="neutral" testId={`${id}-state`}>{t('devices.offline')}</Badge>
        )}
        {device.lastSeenAt ? <span className="gate-muted">{t('devices.lastSeen', { time: formatTime(device.lastSeenAt, zone) })}</span> : null}
        {pending > 0 ? <span className={device.revoked ? 'hub-error' : ''} data-testid={`${id}-pending`}>{t('devices.pending', { n: pending })}</span> : null}
        <span className="printers-spacer" />
        {device.revoked ? (
          canLetBackIn(device, all) ? (
            <Button variant="secondary" size="sm" disabled={busy} testId={`${id}-repair`} onClick={onRepair}>
              {t('devices.repair')}
            </Button>
          ) : null
        ) : (
          <>
            <Button variant="ghost" size="sm" disabled={busy} testId={`${id}-rename`} onClick={onRename}>
              {t('devices.rename')}
            </Button>
            <Button variant="danger" size="sm" disabled={busy} testId={`${id}-remove`} onClick={onRemove}>
              {t('devices.remove')}
            </Button>
          </>
        )}
      </div>
    </li>
  );
}

function RemoveDialog({ device, onClose }: { device: PairedDevice; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const words = useShareWords();
  const [busy, setBusy] = useState(false);
  // A device holding money is removed only once the manager saw what it holds.
  const holding = removalConfirmsHeld(device);
  // Each share's order named as the order screens name it (its table, its number).
  const outlet = useOutlet();
  const held = useQueries({
    queries: (device.holds ?? []).map((h) => ({
      queryKey: ['held-order', h.orderLocalId],
      queryFn: () => callCommand('get_order', { localId: h.orderLocalId }),
      staleTime: 30_000,
      retry: false,
    })),
  });
  const orderOf = (h: HeldShare) => {
    const found = held.find((q) => q.data?.local_id === h.orderLocalId)?.data;
    return found ? orderLabel(found, outlet.tablesByName) : h.order;
  };
  const [first, ...rest] = removalLines(device, words.amount, words.modes, orderOf);
  const remove = async () => {
    setBusy(true);
    try {
      qc.setQueryData(
        queryKeys.pairedDevices,
        await callCommand('revoke_device', holding ? { terminalId: device.terminalId, confirmHeld: true } : { terminalId: device.terminalId }),
      );
      void qc.invalidateQueries({ queryKey: queryKeys.outletHub });
      toast(t('devices.removed', { name: device.name }), { tone: 'success' });
      onClose();
    } catch (e) {
      toast(t('devices.removeFailed'), { tone: 'error', detail: errorText(normaliseError(e)) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={t('devices.remove.title', { name: device.name })}
      subtitle={t('devices.remove.subtitle')}
      onClose={onClose}
      testId="hub-remove-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose} testId="hub-remove-cancel">{t('common.cancel')}</Button>
          <Button variant="danger" busy={busy} disabled={busy} onClick={() => void remove()} testId="hub-remove-confirm">
            {t(holding ? 'devices.remove.anyway' : 'devices.remove')}
          </Button>
        </>
      }
    >
      <p data-testid="hub-remove-hint" className={holding ? 'hub-error' : undefined}>{t(first.key, first.params)}</p>
      {holding ? (
        <>
          <ul className="hub-remove-holds" data-testid="hub-remove-holds">
            {rest.slice(0, -1).map((line, i) => (
              <li key={i}>{t(line.key, line.params)}</li>
            ))}
          </ul>
          <p data-testid="hub-remove-road">{t(rest[rest.length - 1].key, rest[rest.length - 1].params)}</p>
        </>
      ) : null}
    </Dialog>
  );
}

function RenameDialog({ device, onClose }: { device: PairedDevice; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const [name, setName] = useState(device.name);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === '' || busy) return;
    setBusy(true);
    setError(null);
    try {
      qc.setQueryData(queryKeys.pairedDevices, await callCommand('rename_device', { terminalId: device.terminalId, name: trimmed }));
      toast(t('devices.renamed', { name: trimmed }), { tone: 'success' });
      onClose();
    } catch (e) {
      setError(errorText(normaliseError(e)));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={t('devices.rename.title', { name: device.name })}
      onClose={onClose}
      testId="hub-rename-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" busy={busy} disabled={busy || name.trim() === ''} onClick={() => void save()} testId="hub-rename-save">{t('common.save')}</Button>
        </>
      }
    >
      <Field label={t('devices.rename.label')} error={error}>
        <input type="text" value={name} maxLength={NAME_LIMIT} onChange={(e) => setName(e.target.value.slice(0, NAME_LIMIT))} data-testid="hub-rename-name" />
      </Field>
    </Dialog>
  );
}

type Open = { kind: 'remove' | 'rename' | 'repair'; device: PairedDevice } | null;

export function DevicesSection() {
  const t = useT();
  const qc = useQueryClient();
  const devices = usePairedDevices();
  const types = useQuery({ queryKey: ['device_types'], queryFn: () => callCommand('device_types', {}), staleTime: Infinity });
  const zone = useSnapshot().data?.profile.siteTimezone ?? null;
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState<Open>(null);
  const run = async (f: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await f();
    } finally {
      setBusy(false);
    }
  };
  const list = devices.data ?? [];
  return (
    <section className="hub-card" data-testid="hub-devices">
      <h3 className="sync-dialog-heading">{t('devices.title')}</h3>
      <p className="gate-muted">{t('devices.subtitle')}</p>
      {!devices.data ? (
        devices.error ? <p className="hub-error">{errorText(normaliseError(devices.error))}</p> : <Spinner size={24} />
      ) : list.length === 0 ? (
        <p className="gate-muted" data-testid="hub-devices-none">{t('devices.none')}</p>
      ) : (
        <ul className="hub-device-list">
          {list.map((d) => (
            <DeviceRow
              key={d.terminalId}
              device={d}
              all={list}
              types={types.data ?? []}
              busy={busy}
              zone={zone}
              run={run}
              onRemove={() => setOpen({ kind: 'remove', device: d })}
              onRename={() => setOpen({ kind: 'rename', device: d })}
              onRepair={() => setOpen({ kind: 'repair', device: d })}
            />
          ))}
        </ul>
      )}
      {open?.kind === 'remove' ? <RemoveDialog device={open.device} onClose={() => setOpen(null)} /> : null}
      {open?.kind === 'rename' ? <RenameDialog device={open.device} onClose={() => setOpen(null)} /> : null}
      {open?.kind === 'repair' ? (
        <RepairCodeDialog
          device={open.device}
          onClose={() => {
            setOpen(null);
            void qc.invalidateQueries({ queryKey: queryKeys.pairedDevices });
          }}
        />
      ) : null}
    </section>
  );
}
