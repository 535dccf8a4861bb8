// The "Simulate" menu of the top bar, only on the demo backend: network states and a guest QR
// request, through the demo's controls.
import { backend } from '../../shared/frame/backend';
import type { DemoControls } from '../../shared/demo/controls';
import type { NetworkState } from '../../shared/demo/state';
import { useT } from '../../shared/i18n';

const STATES: [NetworkState, string][] = [
  ['online', 'net.sim.online'],
  ['internet-down', 'net.sim.internet'],
  ['hub-down', 'net.sim.hub'],
  ['key-refused', 'net.sim.keyRefused'],
];

function controls(): DemoControls | undefined {
  const b = backend() as { kind: string; controls?: DemoControls };
  return b.kind === 'mock' ? b.controls : undefined;
}

export function SimulateMenu() {
  const t = useT();
  const c = controls();
  if (!c) return null;
  return (
    <select
      className="top-simulate"
      aria-label={t('net.simulate')}
      value=""
      onChange={(e) => {
        const v = e.target.value;
        if (v === 'qr') c.addQrRequest('order');
        else if (v) c.setNetwork(v as NetworkState);
      }}
      data-testid="simulate"
    >
      <option value="">{t('net.simulate')}</option>
      {STATES.map(([state, key]) => (
        <option key={state} value={state}>
          {t(key)}
        </option>
      ))}
      <option value="qr">{t('qr.new', { table: 'T3' })}</option>
    </select>
  );
}
