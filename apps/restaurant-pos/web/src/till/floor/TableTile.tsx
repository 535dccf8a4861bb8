// One table on the floor: full size in the grid, compact on the plan. It shows the table's
// state, seats, minutes, guests, ready count and amount, its badges (QR, inactive, provider,
// another till's), and under a full-size tile with one order the print and settle buttons. A
// tap, a right click or a long press is handed to the floor with the table's name.
import { memo, type CSSProperties } from 'react';
import type { OrderRecord } from '../../shared/frame/types';
import { useT } from '../../shared/i18n';
import { Avatar, Badge, Button, icons, useLongPress, type PressPoint, type TableState } from '../../shared/ui';
import { labelParts, type FloorTable } from './floorRules';

/** What the floor works out for one tile beyond the table's occupancy. */
export interface TileView {
  minutes: number;
  late: boolean;
  amount: string | null;
  guests: number;
  ready: { ready: number; total: number };
  waiterName: string | null;
  provider: string | null;
  qr: 'draft' | 'guest' | null;
  calling: boolean;
  askingBill: boolean;
  owner: string | null;
  dimmed: boolean;
  printLabel: string | null;
  canView: boolean;
}

export interface TileProps {
  table: FloorTable;
  view: TileView;
  shared: boolean;
  compact: boolean;
  picking: boolean;
  style?: CSSProperties;
  onTap(name: string): void;
  onMenu(name: string, at: PressPoint): void;
  onPrint(order: OrderRecord): void;
  onView(order: OrderRecord): void;
}

const STATE_GLYPHS: Readonly<Record<TableState, string>> = { free: '○', seated: '◔', ordered: '◑', ready: '●', bill: '▤', paid: '✓' };

/** The table's label in its own direction: the number whole, the rest cut at its reading end. */
function TileLabel({ name, label }: { name: string; label: string }) {
  const parts = labelParts(name, label);
  return (
    <span className="tile-label" dir={parts.dir} title={label}>
      {parts.number !== '' ? <span className="tile-label-no">{parts.number}</span> : null}
      {parts.rest !== '' ? <span className="tile-label-rest">{parts.rest}</span> : null}
    </span>
  );
}

function StateIcon({ state }: { state: TableState }) {
  return (
    <span className={`tile-icon tile-icon-${state}`} aria-hidden="true">
      {STATE_GLYPHS[state]}
    </span>
  );
}

function TableTileInner({ table, view, shared, compact, picking, style, onTap, onMenu, onPrint, onView }: TileProps) {
  const t = useT();
  const press = useLongPress((at) => onMenu(table.name, at));
  const { occ } = table;
  const state = occ.state;
  const stateText = t(`status.table.${state}`);
  const ordersText = shared && occ.orders.length > 0 ? t('tile.orders', { n: occ.orders.length, used: occ.used, seats: occ.seats }) : null;
  const ownerText = view.owner !== null ? t('offline.tileOwner', { owner: view.owner }) : null;
  const aria = [table.label, stateText, table.active ? null : t('tile.inactive'), ordersText, ownerText].filter(Boolean).join(' · ');
  const classes = ['tile', `tile-${state}`, compact ? 'tile-compact' : '', table.active ? '' : 'tile-inactive', view.dimmed ? 'tile-dim' : ''].filter(Boolean).join(' ');
  const single = occ.orders.length === 1 ? occ.orders[0]! : null;
  const minutes = view.late ? (
    <span className="tile-minutes tile-late" title={t('tile.late')}>
      {t('common.min', { n: view.minutes })}
    </span>
  ) : (
    <span className="tile-minutes">{t('common.min', { n: view.minutes })}</span>
  );
  const tap = () => {
    if (press.consumeFired()) return;
    onTap(table.name);
  };
  const badges = (
    <>
      {view.qr ? (
        <Badge tone="bill" testId="tile-qr">
          <span title={t(view.qr === 'guest' ? 'tile.qrPending' : 'tile.qr')}>QR</span>
        </Badge>
      ) : null}
      {!table.active ? (
        <span title={t('tile.inactiveHint')}>
          <Badge tone="neutral" dashed>
            {t('tile.inactive')}
          </Badge>
        </span>
      ) : null}
      {view.provider ? <Badge tone="conflict">{view.provider}</Badge> : null}
      {ownerText ? (
        <span title={t('offline.tableElsewhere', { owner: view.owner ?? '' })}>
          <Badge tone="warning" testId="tile-owner">
            {ownerText}
          </Badge>
        </span>
      ) : null}
      {view.calling ? <span className="tile-call" title={t('tile.callWaiter')}><icons.BellIcon size={16} /></span> : null}
      {view.askingBill ? <span className="tile-askbill" title={t('tile.requestBill')}><icons.ReceiptIcon size={16} /></span> : null}
    </>
  );

  if (compact) {
    return (
      <div className="tile-wrap tile-wrap-compact" style={style}>
        <button type="button" className={classes} aria-label={aria} data-testid={`tile-${table.name}`} data-state={state} onClick={tap} {...press.handlers}>
          <TileLabel name={table.name} label={table.label} />
          {state !== 'free' ? <StateIcon state={state} /> : null}
          <span className="tile-compact-info">{state === 'free' ? occ.seats : state === 'paid' ? t('tile.clear') : minutes}</span>
          {shared && occ.orders.length > 1 ? <span className="tile-count">{occ.orders.length}</span> : null}
          {view.qr ? <span className="tile-qr-dot" aria-hidden="true">QR</span> : null}
        </button>
      </div>
    );
  }

  const showButtons = !picking && single !== null && view.owner === null && (view.printLabel !== null || view.canView);
  return (
    <div className="tile-wrap" style={style}>
      <button type="button" className={classes} aria-label={aria} data-testid={`tile-${table.name}`} data-state={state} onClick={tap} {...press.handlers}>
        <span className="tile-top">
          <TileLabel name={table.name} label={table.label} />
          <span className="tile-badges">{badges}</span>
          <span className="tile-corner">{state === 'free' ? <span className="tile-seats"><icons.SeatIcon size={14} />{occ.seats}</span> : state === 'paid' ? null : minutes}</span>
        </span>
        {state === 'free' ? (
          <span className="tile-hint">{t('tile.seat')}</span>
        ) : (
          <span className="tile-state">
            <StateIcon state={state} />
            <span className="tile-state-text">{stateText}</span>
            {shared && view.amount ? <span className="tile-amount">{view.amount}</span> : null}
            {!shared && view.waiterName ? <Avatar name={view.waiterName} size="xs" /> : null}
            {state === 'paid' ? <span className="tile-hint">{t('tile.clear')}</span> : null}
          </span>
        )}
        {state !== 'free' ? (
          <span className="tile-bottom">
            {ordersText ? (
              <span className="tile-orders">{ordersText}</span>
            ) : (
              <>
                {view.guests > 0 ? <span className="tile-guests">{t('common.guests', { n: view.guests })}</span> : null}
                {view.ready.total > 0 ? <span className="tile-readycount">{t('tile.ready', { r: view.ready.ready, n: view.ready.total })}</span> : null}
                {view.amount ? <span className="tile-amount">{view.amount}</span> : null}
              </>
            )}
          </span>
        ) : null}
      </button>
      {showButtons ? (
        <span className="tile-actions">
          {view.printLabel !== null ? (
            <Button size="sm" variant="secondary" onClick={() => onPrint(single)} testId={`tile-print-${table.name}`}>
              {view.printLabel}
            </Button>
          ) : null}
          {view.canView ? (
            <Button size="sm" variant="bill" onClick={() => onView(single)} testId={`tile-view-${table.name}`}>
              {t('tile.view')}
            </Button>
          ) : null}
        </span>
      ) : null}
    </div>
  );
}

function sameView(a: TileView, b: TileView): boolean {
  return (Object.keys(a) as (keyof TileView)[]).every((k) => (k === 'ready' ? a.ready.ready === b.ready.ready && a.ready.total === b.ready.total : a[k] === b[k]));
}

/** Re-renders only when the table, its view or the mode changed. */
export const TableTile = memo(TableTileInner, (a, b) =>
  a.table === b.table && a.shared === b.shared && a.compact === b.compact && a.picking === b.picking && a.style?.left === b.style?.left &&
  a.style?.top === b.style?.top && a.style?.width === b.style?.width && a.style?.height === b.style?.height &&
  a.onTap === b.onTap && a.onMenu === b.onMenu && a.onPrint === b.onPrint && a.onView === b.onView && sameView(a.view, b.view),
);
