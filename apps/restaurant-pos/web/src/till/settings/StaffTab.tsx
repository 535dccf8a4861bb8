// The "Staff" tab: staff are managed on the server's staff page, which this tab points to; the
// till never changes staff. The address comes from the outlet editor's access answer.
import { useQuery } from '@tanstack/react-query';
import type { AnswerOf } from '../../shared/contract';
import { callCommand } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useT } from '../../shared/i18n';
import { LtrText, Spinner } from '../../shared/ui';
import './settingsTabs.css';

type AdminAccessView = AnswerOf<'admin_access'>;
/** The staff page's host (shown as the site) and its address without the web scheme; null when it does not parse. */
export function staffSite(address: string | null | undefined): { site: string; shown: string } | null {
  if (!address) return null;
  try {
    const url = new URL(address);
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
    return { site: url.host, shown: address.replace(/^https?:\/\//, '') };
  } catch {
    return null;
  }
}

export function StaffTab() {
  const t = useT();
  const access = useQuery({
    queryKey: queryKeys.adminAccess,
    queryFn: () => callCommand('admin_access', {}),
    staleTime: 30_000,
  });
  const page = staffSite(access.data?.staffPage);
  return (
    <div className="staff-tab" data-testid="staff-tab">
      <h2 className="sync-tab-title">{t('admin.staff.title')}</h2>
      {page ? (
        <>
          <p data-testid="staff-web">{t('admin.staff.web', { site: page.site })}</p>
          <p className="settings-address" data-testid="staff-address">
            <LtrText>{page.shown}</LtrText>
          </p>
          <p className="gate-muted">{t('admin.staff.webHint')}</p>
        </>
      ) : (
        <Spinner size={28} />
      )}
    </div>
  );
}
