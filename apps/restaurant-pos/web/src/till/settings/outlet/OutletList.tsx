// The list layout of the outlet settings pages: the title with the number of shown rows, the
// page's hint, the offline line, a search box with the add button, and the rows as a table
// (or "Nothing found") whose rows open their form on a tap. A long list draws only the rows in
// view (windowRows.ts).
import { type ReactNode, useRef } from 'react';
import { useHubStatus } from '../../../shared/frame/reads';
import { useT } from '../../../shared/i18n';
import { Badge, Button } from '../../../shared/ui';
import { useWindowRows, WINDOW_FROM } from './windowRows';

export interface OutletListProps<T> {
  /** Names the test ids: "<name>-page", "<name>-search", "<name>-add", "<name>-empty", "<name>-offline". */
  name: string;
  title: string;
  hint: string;
  addLabel: string;
  onAdd: () => void;
  search: string;
  /** Called with the new text and the input event's time stamp. */
  onSearch: (text: string, at: number) => void;
  columns: readonly string[];
  rows: readonly T[];
  rowKey: (row: T) => string;
  rowTestId: (row: T) => string;
  onOpen: (row: T) => void;
  cells: (row: T) => ReactNode[];
  /** Shown between the hints and the search box (a failed read, say). */
  notice?: ReactNode;
  /** Dialogs of the page. */
  children?: ReactNode;
}

export function OutletList<T>(p: OutletListProps<T>) {
  const t = useT();
  const offline = useHubStatus().data?.serverReachable === false;
  const body = useRef<HTMLTableSectionElement>(null);
  const shown = useWindowRows(body, p.rows.length);
  const windowed = p.rows.length > WINDOW_FROM;
  const spacer = (rows: number, key: string) =>
    rows > 0 ? (
      <tr key={key} aria-hidden="true" className="outlet-spacer" style={{ height: rows * shown.rowHeight }}>
        <td colSpan={p.columns.length} />
      </tr>
    ) : null;
  return (
    <div className="outlet-page" data-testid={`${p.name}-page`}>
      <h2 className="sync-tab-title">
        {p.title} <Badge>{p.rows.length}</Badge>
      </h2>
      <p className="gate-muted">{p.hint}</p>
      {offline ? <p className="gate-muted" data-testid={`${p.name}-offline`}>{t('admin.offlineHint')}</p> : null}
      {p.notice}
      <div className="outlet-tools">
        <input
          type="search"
          placeholder={t('common.search')}
          aria-label={t('common.search')}
          value={p.search}
          onChange={(e) => p.onSearch(e.target.value, e.timeStamp)}
          data-testid={`${p.name}-search`}
        />
        <Button onClick={p.onAdd} testId={`${p.name}-add`}>{p.addLabel}</Button>
      </div>
      {p.rows.length === 0 ? (
        <p data-testid={`${p.name}-empty`}>{t('admin.empty')}</p>
      ) : (
        <table className={windowed ? 'outlet-table outlet-table-windowed' : 'outlet-table'} aria-rowcount={p.rows.length + 1}>
          <thead>
            <tr>
              {p.columns.map((c) => (
                <th key={c}>{c}</th>
              ))}
            </tr>
          </thead>
          <tbody ref={body}>
            {spacer(shown.first, 'before')}
            {p.rows.slice(shown.first, shown.end).map((r, i) => (
              <tr key={p.rowKey(r)} onClick={() => p.onOpen(r)} data-testid={p.rowTestId(r)} data-row="" aria-rowindex={shown.first + i + 2}>
                {p.cells(r).map((cell, c) => (
                  <td key={c}>{cell}</td>
                ))}
              </tr>
            ))}
            {spacer(p.rows.length - shown.end, 'after')}
          </tbody>
        </table>
      )}
      {p.children}
    </div>
  );
}
