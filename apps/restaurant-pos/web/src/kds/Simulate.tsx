// The demo's simulation buttons on the kitchen display, only on the demo backend: a till fires
// a new takeaway ticket of two dishes, the newest of those is voided with the demo manager's approval, and
// the hub goes down or comes back (the demo till's network).
import { useState } from 'react';
import { backend } from '../shared/frame/backend';
import { callOrToast } from '../shared/frame/commands';
import { useSnapshot } from '../shared/frame/reads';
import type { DemoControls } from '../shared/demo/controls';
import { useT } from '../shared/i18n';

function controls(): DemoControls | undefined {
  const b = backend() as { kind: string; controls?: DemoControls };
  return b.kind === 'mock' ? b.controls : undefined;
}

const made: string[] = [];
let seq = 0;

export function Simulate() {
  const t = useT();
  const snapshot = useSnapshot();
  const [down, setDown] = useState(() => controls()?.network() === 'hub-down');
  if (backend().kind !== 'mock') return null;
  const c = controls();
  const dishes = (snapshot.data?.items ?? []).filter((i) => i.itemGroup !== 'Drinks').slice(0, 2);

  const fire = async () => {
    if (dishes.length === 0) return;
    seq += 1;
    const id = `KDS-SIM-${Date.now()}-${seq}`;
    const lines = dishes.map((d, i) => ({ line_id: `${id}-L${i + 1}`, item_code: d.itemCode, item_name: d.itemName, qty: String(i + 1), rate: d.rate ?? '0' }));
    const created = await callOrToast('order_create', { payload: { local_id: id, order_type: 'takeaway', customer_name: 'Walk-in guest', items: lines } });
    if (created === null) return;
    if ((await callOrToast('order_fire', { payload: { local_id: id } })) !== null) made.push(id);
  };

  const voidOne = async () => {
    const id = made.at(-1);
    if (!id) return;
    const manager = c?.state.staff.find((m) => m.role === 'manager');
    const done = await callOrToast('order_void', {
      payload: { local_id: id, reason: 'Guest changed mind', voided_by: manager?.user ?? null, approved_by: manager?.user ?? null, approver_pin: manager?.pin ?? null },
    });
    if (done !== null) made.pop();
  };

  const hub = () => {
    const next = !down;
    c?.setNetwork(next ? 'hub-down' : 'online');
    setDown(next);
  };

  return (
    <span className="kds-sim" data-testid="kds-sim">
      <span className="kds-muted">{t('kds.sim.title')}</span>
      <button type="button" className="btn btn-ghost btn-sm" data-testid="kds-sim-fire" onClick={() => void fire()}>
        {t('kds.sim.fire')}
      </button>
      <button type="button" className="btn btn-ghost btn-sm" data-testid="kds-sim-void" onClick={() => void voidOne()}>
        {t('kds.sim.void')}
      </button>
      <button type="button" className="btn btn-ghost btn-sm" data-testid="kds-sim-hub" onClick={hub}>
        {down ? t('kds.sim.hubUp') : t('kds.sim.hubDown')}
      </button>
    </span>
  );
}
