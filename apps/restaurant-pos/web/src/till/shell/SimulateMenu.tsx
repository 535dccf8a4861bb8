// The "Simulate" menu of the top bar, only on the demo backend: network states, a guest QR
// request of each kind, a refused change and the next business day, through the demo's
// controls. A small button that unfolds its list, so that it never crowds the navigation on a
// narrow screen.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { backend } from '../../shared/frame/backend';
import type { DemoControls, QrRequestKind } from '../../shared/demo/controls';
import type { NetworkState } from '../../shared/demo/state';
import { useT } from '../../shared/i18n';
import { markDayStale } from '../day/openDay';

const STATES: [NetworkState, string][] = [
  ['online', 'net.sim.online'],
  ['internet-down', 'net.sim.internet'],
  ['hub-down', 'net.sim.hub'],
  ['key-refused', 'net.sim.keyRefused'],
];

const QR: [QrRequestKind, string][] = [
  ['order', 'qr.new'],
  ['call', 'qr.newCall'],
  ['bill', 'qr.newBill'],
];

/** The demo table the simulated guest requests come from. */
export const SIMULATED_TABLE = 'T3';

function controls(): DemoControls | undefined {
  const b = backend() as { kind: string; controls?: DemoControls };
  return b.kind === 'mock' ? b.controls : undefined;
}

export function SimulateMenu() {
  const t = useT();
  const c = controls();
  const qc = useQueryClient();
  const [open, setOpen] = useState(false);
  const [network, setNetwork] = useState<NetworkState | null>(() => c?.network() ?? null);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', away);
    return () => document.removeEventListener('pointerdown', away);
  }, [open]);
  if (!c) return null;
  const pick = (run: () => void) => {
    run();
    setNetwork(c.network());
    setOpen(false);
  };
  return (
    <div className="top-simulate" ref={root}>
      <button
        type="button"
        className="top-simulate-button"
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={() => setOpen((o) => !o)}
        data-testid="simulate"
      >
        {t('net.simulate')}
      </button>
      {open ? (
        <div className="top-simulate-menu" role="menu" data-testid="simulate-menu">
          {STATES.map(([state, key]) => (
            <button
              key={state}
              type="button"
              role="menuitemradio"
              aria-checked={network === state}
              onClick={() => pick(() => c.setNetwork(state))}
              data-testid={`simulate-${state}`}
            >
              {t(key)}
            </button>
          ))}
          <hr />
          {QR.map(([kind, key]) => (
            <button key={kind} type="button" role="menuitem" onClick={() => pick(() => c.addQrRequest(kind))} data-testid={`simulate-qr-${kind}`}>
              {t(key, { table: SIMULATED_TABLE })}
            </button>
          ))}
          <hr />
          <button type="button" role="menuitem" onClick={() => pick(() => c.addRefusedChange())} data-testid="simulate-refused">
            {t('sync.banner.title', { n: 1 })}
          </button>
          <button type="button" role="menuitem" onClick={() => pick(() => {
              c.nextBusinessDay();
              void markDayStale(qc);
            })} data-testid="simulate-next-day">
            {t('dayOpen.simulateNext')}
          </button>
        </div>
      ) : null}
    </div>
  );
}
