// Badges, and the three status badges every order screen shows: table state, line status and
// order source, each with its tone and dictionary text.
import type { ReactNode } from 'react';
import { useT } from '../i18n';

export type BadgeTone =
  | 'neutral' | 'accent' | 'success' | 'warning' | 'danger' | 'conflict'
  | 'seated' | 'ordered' | 'ready' | 'bill' | 'paid';

export function Badge({
  tone = 'neutral',
  dashed = false,
  testId,
  children,
}: {
  tone?: BadgeTone;
  dashed?: boolean;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <span className={`badge badge-${tone}${dashed ? ' badge-dashed' : ''}`} data-testid={testId}>
      {children}
    </span>
  );
}

export type TableState = 'free' | 'seated' | 'ordered' | 'ready' | 'bill' | 'paid';
export type LineStatus = 'new' | 'held' | 'sent' | 'accepted' | 'preparing' | 'ready' | 'served' | 'cancelled';

export const TABLE_STATE_TONES: Readonly<Record<TableState, BadgeTone>> = {
  free: 'neutral', seated: 'seated', ordered: 'ordered', ready: 'ready', bill: 'bill', paid: 'paid',
};

export const LINE_STATUS_TONES: Readonly<Record<LineStatus, BadgeTone>> = {
  new: 'accent', held: 'warning', sent: 'ordered', accepted: 'ordered', preparing: 'warning', ready: 'ready', served: 'neutral', cancelled: 'danger',
};

/** Tone and dictionary key of an order's source; an unknown source reads as the till's own. */
export function sourceBadge(source: string | null | undefined): { tone: BadgeTone; key: string } {
  switch (source) {
    case 'qr':
      return { tone: 'bill', key: 'source.qr' };
    case 'waiter':
      return { tone: 'seated', key: 'source.waiter' };
    case 'online':
      return { tone: 'conflict', key: 'source.online' };
    default:
      return { tone: 'neutral', key: 'source.pos' };
  }
}

export function TableStateBadge({ state }: { state: TableState }) {
  const t = useT();
  return <Badge tone={TABLE_STATE_TONES[state]}>{t(`status.table.${state}`)}</Badge>;
}

export function LineStatusBadge({ status }: { status: LineStatus }) {
  const t = useT();
  return (
    <Badge tone={LINE_STATUS_TONES[status]} dashed={status === 'new'}>
      {t(`status.line.${status}`)}
    </Badge>
  );
}

export function SourceBadge({ source }: { source: string | null | undefined }) {
  const t = useT();
  const { tone, key } = sourceBadge(source);
  return <Badge tone={tone}>{t(key)}</Badge>;
}
