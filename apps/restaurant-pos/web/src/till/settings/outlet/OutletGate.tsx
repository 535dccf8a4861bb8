// The gate in front of the outlet settings pages: a manager's grant (admin_unlock) or a signed-in
// manager opens them; then the editor's data (admin_data) is read for the page.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { callCommand } from '../../../shared/frame/commands';
import { errorText, pinFailureText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { normaliseError } from '../../../shared/frame/uiError';
import { useT } from '../../../shared/i18n';
import { ManagerPinPicker } from '../../../shared/pin/ManagerPinPicker';
import { Button, Spinner } from '../../../shared/ui';

export interface AdminAccess {
  granted: boolean;
  pinKept: boolean;
  online: boolean;
  available: boolean;
  staffPage: string | null;
}

export interface AdminFloor {
  name: string;
  floorName: string;
  sections: { name: string; sectionName: string }[];
}

export interface AdminData {
  floors: AdminFloor[];
  currencyPrecision: number;
}

export function useAdminAccess() {
  return useQuery({ queryKey: queryKeys.adminAccess, queryFn: () => callCommand('admin_access', {}), staleTime: 30_000 });
}

export function OutletGate({ children }: { children: (data: AdminData) => React.ReactNode }) {
  const t = useT();
  const qc = useQueryClient();
  const access = useAdminAccess();
  const granted = access.data?.granted === true;
  const data = useQuery({
    queryKey: queryKeys.adminData,
    queryFn: () => callCommand('admin_data', {}),
    staleTime: 60_000,
    enabled: granted,
    retry: false,
  });
  if (!access.data) return <Spinner size={28} />;
  if (!granted) {
    return (
      <div className="manager-gate" data-testid="outlet-gate">
        <h2 className="gate-heading">{t('settings.manager.title')}</h2>
        <p className="gate-muted">{t('admin.gate.hint')}</p>
        <ManagerPinPicker
          okLabel={t('settings.manager.open')}
          noManager={t('settings.manager.none')}
          onPin={async (user, pin) => {
            try {
              qc.setQueryData(queryKeys.adminAccess, await callCommand('admin_unlock', { user, pin }));
              return null;
            } catch (e) {
              return pinFailureText(normaliseError(e));
            }
          }}
        />
      </div>
    );
  }
  if (data.error) {
    return (
      <div data-testid="outlet-load-failed">
        <p>{t('admin.loadFailed')}</p>
        <p className="gate-muted">{errorText(normaliseError(data.error))}</p>
        <Button onClick={() => void data.refetch()}>{t('common.retry')}</Button>
      </div>
    );
  }
  if (!data.data) return <Spinner size={28} />;
  return <>{children(data.data)}</>;
}
