// Small display pieces: the empty state of a list, a notice box, text that always runs left to
// right (addresses, numbers, codes), the logo and a certificate fingerprint in groups.
import type { ReactNode } from 'react';
import logo from '../assets/tavelo.png';
import { useT } from '../i18n';
import { InboxIcon } from './icons';

export function EmptyState({ icon, title, hint, testId }: { icon?: ReactNode; title: string; hint?: string | null; testId?: string }) {
  return (
    <div className="empty-state" data-testid={testId}>
      <div className="empty-state-icon">{icon ?? <InboxIcon size={32} />}</div>
      <div className="empty-state-title">{title}</div>
      {hint ? <div className="empty-state-hint">{hint}</div> : null}
    </div>
  );
}

export type NoticeTone = 'warning' | 'danger' | 'accent';

export function Notice({
  tone = 'warning',
  icon,
  title,
  children,
  testId,
}: {
  tone?: NoticeTone;
  icon?: ReactNode;
  title?: string | null;
  children?: ReactNode;
  testId?: string;
}) {
  return (
    <div className={`notice notice-${tone}`} data-testid={testId}>
      {icon ? <div className="notice-icon">{icon}</div> : null}
      <div className="notice-body">
        {title ? <div className="notice-title">{title}</div> : null}
        {children}
      </div>
    </div>
  );
}

/** Text kept left to right inside either language, isolated from the text around it. */
export function LtrText({ children, className, testId }: { children: ReactNode; className?: string; testId?: string }) {
  return (
    <bdi dir="ltr" className={className} data-testid={testId}>
      {children}
    </bdi>
  );
}

export function Logo({ size = 40 }: { size?: number }) {
  const t = useT();
  return <img className="logo" src={logo} width={size} height={size} alt={t('app.pos')} />;
}

/** The hexadecimal digits of a fingerprint in upper case, in groups of four. */
export function fingerprintGroups(value: string): string[] {
  const hex = value.replace(/[^0-9a-fA-F]/g, '').toUpperCase();
  const groups: string[] = [];
  for (let i = 0; i < hex.length; i += 4) groups.push(hex.slice(i, i + 4));
  return groups;
}

/** Four groups a row (eight where there is room), left to right in both languages. */
export function FingerprintGroups({ value, testId }: { value: string; testId?: string }) {
  return (
    <div className="fingerprint-box">
      <div className="fingerprint" dir="ltr" data-testid={testId} data-value={value}>
        {fingerprintGroups(value).map((g, i) => (
          <span key={i} className="fingerprint-group">
            {g}
          </span>
        ))}
      </div>
    </div>
  );
}
