// The settings screen: a side bar of tabs in a fixed order, and the manager gate in front of the
// close-day, printer and outlet-hub pages. Each tab's page arrives with its own work; until then
// the tab shows the frame's empty state.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { NavLink } from 'react-router';
import { callCommand } from '../../shared/frame/commands';
import { pinFailureText } from '../../shared/frame/coreMessages';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useHubStatus, useUpdateStatus } from '../../shared/frame/reads';
import type { ManagerAccess } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { ManagerPinPicker } from '../../shared/pin/ManagerPinPicker';
import { EmptyState, Spinner } from '../../shared/ui';
import { DayCloseTab } from '../day/DayCloseTab';
import { ScreenFrame } from '../shell/ScreenFrame';
import { SETTINGS_TABS, type SettingsTab } from '../shell/routes';
import { DeviceTab } from './DeviceTab';
import { HubTab } from './hub/HubTab';
import { PrintersTab } from './PrintersTab';
import { StaffTab } from './StaffTab';
import { MenuTab } from './outlet/MenuTab';
import { ProvidersTab } from './outlet/ProvidersTab';
import { TablesTab } from './outlet/TablesTab';
import { SyncProblemsTab } from './SyncProblemsTab';
import { UpdatesTab } from './UpdatesTab';

/** The tabs behind the manager gate. */
export const MANAGER_TABS: ReadonlySet<SettingsTab> = new Set(['day', 'printers', 'hub']);

export type TabDot = 'danger' | 'accent' | null;

/** The dot a tab carries, from the hub status and the update state. */
export function tabDot(tab: SettingsTab, hub: { revoked?: boolean; blocked?: number } | null | undefined, updateState: unknown): TabDot {
  if (tab === 'hub' && hub?.revoked) return 'danger';
  if (tab === 'sync' && (hub?.blocked ?? 0) > 0) return 'danger';
  if (tab === 'updates' && (updateState === 'ready' || updateState === 'available')) return 'accent';
  return null;
}

export function useManagerAccess() {
  return useQuery({
    queryKey: queryKeys.managerAccess,
    queryFn: () => callCommand('manager_access', {}),
    staleTime: freshness.managerAccess,
  });
}

/** Shows `children` once a manager has opened the settings on this till, else asks a manager's PIN. */
export function ManagerGate({ children }: { children: (managerName: string | null) => React.ReactNode }) {
  const t = useT();
  const qc = useQueryClient();
  const access = useManagerAccess();
  if (!access.data) {
    return (
      <div className="gate-spinner" data-testid="manager-gate-pending">
        <Spinner size={28} />
      </div>
    );
  }
  if (access.data.granted) return <>{children(access.data.manager?.fullName ?? null)}</>;
  return (
    <div className="manager-gate" data-testid="manager-gate">
      <h2 className="gate-heading">{t('settings.manager.title')}</h2>
      <p className="gate-muted">{t('settings.manager.hint')}</p>
      <ManagerPinPicker
        okLabel={t('settings.manager.open')}
        noManager={t('settings.manager.none')}
        onPin={async (user, pin) => {
          try {
            qc.setQueryData(queryKeys.managerAccess, await callCommand('settings_unlock', { user, pin }));
            return null;
          } catch (e) {
            return pinFailureText(normaliseError(e));
          }
        }}
      />
    </div>
  );
}

/** The pages built so far, by tab. */
const PAGES: Partial<Record<SettingsTab, (managerName: string | null) => React.ReactNode>> = {
  day: (managerName) => <DayCloseTab managerName={managerName} />,
  printers: (managerName) => <PrintersTab managerName={managerName} />,
  hub: (managerName) => <HubTab managerName={managerName} />,
  sync: () => <SyncProblemsTab />,
  updates: () => <UpdatesTab />,
  device: () => <DeviceTab />,
  staff: () => <StaffTab />,
  tables: () => <TablesTab />,
  providers: () => <ProvidersTab />,
  menu: () => <MenuTab />,
};

function TabPage({ tab, managerName }: { tab: SettingsTab; managerName: string | null }) {
  const t = useT();
  const page = PAGES[tab];
  if (page) return <div className="settings-page" data-testid={`settings-page-${tab}`}>{page(managerName)}</div>;
  return (
    <div className="settings-page" data-testid={`settings-page-${tab}`}>
      {managerName ? <p className="gate-muted" data-testid="settings-opened-by">{t('settings.manager.by', { name: managerName })}</p> : null}
      <EmptyState title={t(`settings.nav.${tab}`)} hint={t('common.notYet')} />
    </div>
  );
}

export function SettingsScreen({ tab }: { tab: SettingsTab }) {
  const t = useT();
  const app = useAppStatus().data;
  const hub = useHubStatus().data ?? app?.hub ?? null;
  const update = useUpdateStatus().data;
  return (
    <ScreenFrame strip={false}>
      <div className="settings" data-testid="settings-screen">
        <nav className="settings-nav" aria-label={t('settings.title')}>
          <h1 className="settings-heading">{t('settings.title')}</h1>
          {SETTINGS_TABS.map((name) => {
            const dot = tabDot(name, hub, update?.state);
            return (
              <NavLink key={name} to={`/settings/${name}`} className="settings-tab" data-testid={`settings-tab-${name}`}>
                {t(`settings.nav.${name}`)}
                {dot ? <span className={`settings-dot settings-dot-${dot}`} data-testid={`settings-dot-${name}`} aria-hidden="true" /> : null}
              </NavLink>
            );
          })}
        </nav>
        <section className="settings-content">
          {MANAGER_TABS.has(tab) ? (
            <ManagerGate>{(name) => <TabPage tab={tab} managerName={name} />}</ManagerGate>
          ) : (
            <TabPage tab={tab} managerName={null} />
          )}
        </section>
      </div>
    </ScreenFrame>
  );
}
