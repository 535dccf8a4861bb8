// The ticket band: the order's lines by course or by seat (a line a paid bill holds says so,
// offers no void and says where its money goes back), the selected line's actions, the totals
// from the order's bill and the send, print, bill and pay buttons.
import { memo, useEffect, useRef, useState } from 'react';
import type { MoneyFormat } from '../../shared/helpers/money';
import { useT } from '../../shared/i18n';
import { Badge, Button, LineStatusBadge, Segmented, SourceBadge } from '../../shared/ui';
import { taxLabel, useShareWords } from '../bill/BillParts';
import { sharesLine } from '../bill/heldShares';
import type { EntryLine, TicketGroup, TicketView } from './entryRules';
import type { TotalRow } from './orderBill';

/** The ticket's totals, row by row as the order's bill gives them; what is paid and what is still
 *  due share one row under the total, so that the lines keep their room on a small window, and
 *  the shares other tills took follow in a small line each ("64.40 by Card on Till A"). */
export function TicketTotals({ rows, money }: { rows: readonly TotalRow[]; money: MoneyFormat }) {
  const t = useT();
  const words = useShareWords();
  return (
    <dl className="ticket-totals" data-testid="ticket-totals">
      {rows.map((r, i) => {
        switch (r.kind) {
          case 'subtotal':
            return <div key={i}><dt>{t('common.subtotal')}</dt><dd>{money.amount(r.amount)}</dd></div>;
          case 'service':
            return <div key={i}><dt>{t('bill.serviceRate', { rate: r.rate })}</dt><dd>{money.amount(r.amount)}</dd></div>;
          case 'tax':
            return (
              <div key={i}>
                <dt>{taxLabel(r.tax)}</dt>
                <dd>{money.amount(r.amount)}</dd>
              </div>
            );
          case 'tip':
            return <div key={i}><dt>{t('bill.tip')}</dt><dd>{money.amount(r.amount)}</dd></div>;
          case 'rounding':
            return <div key={i}><dt>{t('common.rounding')}</dt><dd>{money.amount(r.amount)}</dd></div>;
          case 'total':
            return <div key={i} className="ticket-total"><dt>{t('common.total')}</dt><dd data-testid="ticket-total">{money.format(r.amount)}</dd></div>;
          case 'paid':
            return <div key={i} className="ticket-paid"><dt>{t('common.paid')}</dt><dd data-testid="ticket-paid">{money.amount(r.amount)}</dd></div>;
          case 'due':
            return <div key={i} className="ticket-due"><dt>{t('pay.stillDue')}</dt><dd data-testid="ticket-due">{money.format(r.amount)}</dd></div>;
          case 'elsewhere': {
            const line = sharesLine(r.shares, words);
            return <div key={i} className="ticket-elsewhere"><dt data-testid="ticket-elsewhere">{t(line.key, line.params)}</dt></div>;
          }
        }
      })}
    </dl>
  );
}

interface LineRowProps {
  line: EntryLine;
  name: string;
  modifiers: string;
  held: boolean;
  selected: boolean;
  showSeat: boolean;
  flashing: boolean;
  /** The paid bills that hold the line ("Bill 1"), or null. */
  paidOn: string | null;
  /** The bill is paid in equal parts, not all of them yet: `paidOn` says how many, and no part paid the dish. */
  shares: boolean;
  money: MoneyFormat;
  onSelect: (id: string) => void;
}

/** Rows redraw only when what they show changed: the order's answer brings new line objects. */
function sameRow(a: LineRowProps, b: LineRowProps): boolean {
  return (
    a.name === b.name && a.modifiers === b.modifiers && a.held === b.held && a.selected === b.selected && a.showSeat === b.showSeat &&
    a.flashing === b.flashing && a.paidOn === b.paidOn && a.shares === b.shares && a.money === b.money && a.onSelect === b.onSelect && JSON.stringify(a.line) === JSON.stringify(b.line)
  );
}

const LineRow = memo(function LineRow({ line, name, modifiers, held, selected, showSeat, flashing, paidOn, shares, money, onSelect }: LineRowProps) {
  const t = useT();
  const cancelled = line.status === 'cancelled';
  return (
    <li>
      <button
        type="button"
        className={`ticket-line${selected ? ' ticket-line-on' : ''}${flashing ? ' ticket-flash' : ''}`}
        aria-pressed={selected}
        onClick={() => onSelect(line.line_id)}
        data-testid={`line-${line.line_id}`}
        data-status={held ? 'held' : line.status}
      >
        <span className={`ticket-qty${line.status === 'new' ? ' ticket-qty-new' : ''}`}>{money.qty(line.qty)}</span>
        <span className="ticket-body">
          <span className={`ticket-name${cancelled ? ' ticket-struck' : ''}`}>{name}</span>
          {modifiers ? <span className="ticket-mods">{modifiers}</span> : null}
          {line.notes ? <span className="ticket-note">“{line.notes}”</span> : null}
          {cancelled && line.void_reason ? <span className="ticket-void">{line.void_reason}</span> : null}
          <span className="ticket-chips">
            <LineStatusBadge status={held ? 'held' : (line.status as never)} />
            {line.refired ? <Badge tone="warning">{t('kds.refire')}</Badge> : null}
            {paidOn !== null && !cancelled ? <Badge tone="paid" testId={`line-paid-${line.line_id}`}>{shares ? paidOn : t('order.paidOn', { bill: paidOn })}</Badge> : null}
            {showSeat && line.seat !== null ? <Badge>{t('common.seat', { n: line.seat })}</Badge> : null}
            {line.source !== 'pos' ? (
              <span className="ticket-source">
                · <SourceBadge source={line.source} />
              </span>
            ) : null}
          </span>
        </span>
        <span className="ticket-amount">{money.amount(line.amount)}</span>
      </button>
    </li>
  );
}, sameRow);

export interface LineActions {
  step: (line: EntryLine, step: 1 | -1) => void;
  remove: (line: EntryLine) => void;
  saveNote: (line: EntryLine, note: string) => void;
  serve: (line: EntryLine) => void;
  void: (line: EntryLine) => void;
  fireCourse: (course: string) => void;
}

function SelectedActions({ line, paidOn, sharesHeld, actions }: { line: EntryLine; paidOn: string | null; sharesHeld: boolean; actions: LineActions }) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const [note, setNote] = useState(line.notes ?? '');
  // What can be done with a paid dish, and where, shows once it is chosen, on a short window too.
  const hint = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (paidOn !== null) hint.current?.scrollIntoView?.({ block: 'nearest' });
  }, [paidOn, line.line_id]);
  if (line.status === 'new') {
    return (
      <div className="ticket-actions" data-testid="line-actions">
        <Button size="sm" label="−" onClick={() => actions.step(line, -1)} testId="line-minus">
          −
        </Button>
        <Button size="sm" label="+" onClick={() => actions.step(line, 1)} testId="line-plus">
          +
        </Button>
        {editing ? (
          <span className="ticket-note-edit">
            <input type="text" className="order-input" value={note} onChange={(e) => setNote(e.target.value)} maxLength={500} data-testid="line-note-input" aria-label={t('order.note')} />
            <Button size="sm" variant="primary" onClick={() => actions.saveNote(line, note)} testId="line-note-save">
              {t('common.save')}
            </Button>
          </span>
        ) : (
          <Button size="sm" onClick={() => setEditing(true)} testId="line-note">
            {t('order.note')}
          </Button>
        )}
        <Button size="sm" variant="danger" onClick={() => actions.remove(line)} testId="line-remove">
          {t('order.remove')}
        </Button>
      </div>
    );
  }
  return (
    <div className="ticket-actions" data-testid="line-actions">
      {line.status === 'ready' ? (
        <Button size="sm" variant="success" onClick={() => actions.serve(line)} testId="line-serve">
          {t('order.serve')}
        </Button>
      ) : null}
      {paidOn !== null ? (
        <span className="ticket-paid-hint" data-testid="line-paid-hint" ref={hint}>{t(sharesHeld ? 'order.paidShareHint' : 'order.paidLineHint', { bill: paidOn })}</span>
      ) : line.status !== 'served' ? (
        <Button size="sm" variant="danger" onClick={() => actions.void(line)} testId="line-void">
          {t('order.void')}
        </Button>
      ) : null}
    </div>
  );
}

export interface TicketPanelProps {
  groups: TicketGroup[];
  count: string;
  view: TicketView;
  onView: (v: TicketView) => void;
  held: ReadonlySet<string>;
  selected: string | null;
  onSelect: (id: string) => void;
  changeable: boolean;
  names: (line: EntryLine) => { name: string; modifiers: string };
  flashing: ReadonlySet<string>;
  /** The paid bills that hold each line, by line id ("Bill 1"); lines no paid bill holds are not in it. */
  paidOn: ReadonlyMap<string, string>;
  /** The paid bills are shares of an equal split held before its invoice (no return gives them back). */
  sharesHeld: boolean;
  money: MoneyFormat;
  actions: LineActions;
  footer: React.ReactNode;
}

export function TicketPanel({ groups, count, view, onView, held, selected, onSelect, changeable, names, flashing, paidOn, sharesHeld, money, actions, footer }: TicketPanelProps) {
  const t = useT();
  return (
    <section className="ticket-band" data-testid="ticket">
      <header className="ticket-head">
        <strong data-testid="ticket-count">{t('common.items', { n: Number(count) })}</strong>
        <Segmented
          value={view}
          onChange={onView}
          size="sm"
          label={t('order.byCourse')}
          options={[
            { value: 'course', label: t('order.byCourse'), testId: 'ticket-by-course' },
            { value: 'seat', label: t('order.bySeat'), testId: 'ticket-by-seat' },
          ]}
        />
      </header>
      <div className="ticket-lines" data-testid="ticket-lines">
        {groups.length === 0 ? (
          <div className="ticket-empty" data-testid="ticket-empty">
            <strong>{t('order.empty')}</strong>
            <span>{t('order.emptyHint')}</span>
          </div>
        ) : (
          groups.map((g) => (
            <div key={g.key} className="ticket-group" data-testid={`ticket-group-${g.key}`}>
              <div className="ticket-group-head">
                <span>{t(g.title.key, g.title.params)}</span>
                {g.held && g.course && changeable ? (
                  <Button size="sm" variant="primary" onClick={() => actions.fireCourse(g.course!)} testId={`fire-${g.course}`}>
                    {t('order.fireCourse', { course: t(`course.${g.course}`) })}
                  </Button>
                ) : (
                  <span className="ticket-group-qty">{money.qty(g.qty)}</span>
                )}
              </div>
              <ul className="ticket-list">
                {g.lines.map((l) => {
                  const n = names(l);
                  return (
                    <LineRowWithActions
                      key={l.line_id}
                      line={l}
                      name={n.name}
                      modifiers={n.modifiers}
                      held={held.has(l.line_id)}
                      selected={selected === l.line_id}
                      showSeat={view === 'course'}
                      flashing={flashing.has(l.line_id)}
                      paidOn={paidOn.get(l.line_id) ?? null}
                      money={money}
                      onSelect={onSelect}
                      actions={selected === l.line_id && changeable && l.status !== 'cancelled' ? actions : null}
                      sharesHeld={sharesHeld}
                    />
                  );
                })}
              </ul>
            </div>
          ))
        )}
      </div>
      {footer}
    </section>
  );
}

function LineRowWithActions(props: Omit<LineRowProps, 'shares'> & { actions: LineActions | null; sharesHeld: boolean }) {
  const { actions, sharesHeld, ...row } = props;
  return (
    <>
      <LineRow {...row} shares={sharesHeld} />
      {actions ? (
        <li>
          <SelectedActions line={row.line} paidOn={row.paidOn} sharesHeld={sharesHeld} actions={actions} />
        </li>
      ) : null}
    </>
  );
}
