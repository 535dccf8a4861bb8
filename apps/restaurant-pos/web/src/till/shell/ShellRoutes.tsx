// The till's routes behind the gate: the route table, the day-open gate in front of billing,
// and the first-visit move to Day Open. Screens that come with later work show the frame's
// empty state.
import { lazy, Suspense, useEffect, useRef, type ReactNode } from 'react';
import { Navigate, Route, Routes, useLocation, useNavigate } from 'react-router';
import { setMessageModes, setMessageMoney } from '../../shared/frame/coreMessages';
import { takenModeName } from '../../shared/helpers/names';
import { useOutlet } from '../../shared/frame/reads';
import { useT } from '../../shared/i18n';
import { EmptyState, Spinner } from '../../shared/ui';
import { BillRoute } from '../bill/BillScreen';
import { DayOpenScreen } from '../day/DayOpenScreen';
import { ExpensesScreen } from '../expenses/ExpensesScreen';
import { HouseAccountScreen } from '../houseAccount/HouseAccountScreen';
import type { DayOpenStatus } from '../day/openDay';
import { FloorScreen } from '../floor/FloorScreen';
import { OrderEntryRoute } from '../order/OrderEntryScreen';
import { DeliveryScreen } from '../orders/DeliveryScreen';
import { OrdersScreen } from '../orders/OrdersScreen';
import { SettingsScreen } from '../settings/SettingsScreen';
import { useDayOpen } from './dayOpen';
import { matchRoute } from './routes';
import { ScreenFrame } from './ScreenFrame';

// The reports and their charts come as a chunk of their own, loaded when first opened.
const ReportsScreen = lazy(() => import('../reports/ReportsScreen'));

const TITLES: Record<string, string> = {
  floor: 'nav.floor',
  'order-new': 'nav.orders',
  order: 'nav.orders',
  bill: 'nav.orders',
  orders: 'nav.orders',
  delivery: 'nav.delivery',
  expenses: 'nav.expenses',
  'house-account': 'credit.houseAccount',
  'day-open': 'dayOpen.banner.go',
  reports: 'nav.reports',
};

/** A screen that arrives with later work: the frame around an empty state. */
export function NotYet({ screen }: { screen: string }) {
  const t = useT();
  return (
    <ScreenFrame>
      <EmptyState title={t(TITLES[screen] ?? 'app.pos')} hint={t('common.notYet')} testId={`screen-${screen}`} />
    </ScreenFrame>
  );
}

function DaySpinner() {
  return (
    <div className="gate-spinner" data-testid="day-open-pending">
      <Spinner size={28} />
    </div>
  );
}

/** Billing screens wait for the business day: the Day Open screen stands in while it is blocked. */
export function DayOpenGate({ children }: { children: ReactNode }) {
  const { pending, blocked, day } = useDayOpen();
  if (pending) return <DaySpinner />;
  return blocked ? <DayOpenScreen status={day as DayOpenStatus} /> : <>{children}</>;
}

/** The first day-open answer after the routes mounted sends a till on "/floor" to "/day-open" once. */
function useFirstVisitRedirect() {
  const { pending, blocked } = useDayOpen();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const done = useRef(false);
  useEffect(() => {
    if (done.current || pending) return;
    done.current = true;
    if (blocked && pathname === '/floor') navigate('/day-open', { replace: true });
  }, [pending, blocked, pathname, navigate]);
}

/** House accounts open only where the outlet has them switched on; elsewhere the floor shows. */
function HouseAccountRoute() {
  const outlet = useOutlet();
  if ((outlet.snapshot.profile as { creditOn?: boolean }).creditOn !== true) return <Navigate to="/floor" replace />;
  return (
    <DayOpenGate>
      <HouseAccountScreen />
    </DayOpenGate>
  );
}

function RouteSwitch() {
  const { pathname } = useLocation();
  const match = matchRoute(pathname);
  switch (match.kind) {
    case 'redirect':
      return <Navigate to={match.to} replace />;
    case 'settings':
      return <SettingsScreen tab={match.tab} />;
    case 'reports':
      return (
        <Suspense fallback={<DaySpinner />}>
          <ReportsScreen tab={match.tab} />
        </Suspense>
      );
    default:
      if (match.screen === 'day-open') {
        return (
          <DayOpenGate>
            <Navigate to="/floor" replace />
          </DayOpenGate>
        );
      }
      if (match.screen === 'floor') return <FloorScreen />;
      if (match.screen === 'orders') return <OrdersScreen />;
      if (match.screen === 'delivery') return <DeliveryScreen />;
      if (match.screen === 'order-new') return <OrderEntryRoute key="new" id={null} />;
      if (match.screen === 'order') return <OrderEntryRoute key={match.id} id={match.id ?? null} />;
      if (match.screen === 'bill' && match.id) {
        return (
          <DayOpenGate>
            <BillRoute key={match.id} id={match.id} />
          </DayOpenGate>
        );
      }
      if (match.screen === 'expenses') {
        return (
          <DayOpenGate>
            <ExpensesScreen />
          </DayOpenGate>
        );
      }
      if (match.screen === 'house-account') return <HouseAccountRoute />;
      if ('dayGated' in match) {
        return (
          <DayOpenGate>
            <NotYet screen={match.screen} />
          </DayOpenGate>
        );
      }
      return <NotYet screen={match.screen} />;
  }
}

/** The amounts in the core's refusals read in the outlet's money format, and the payment modes
 *  they name by the outlet's names in the page's language, while the till's screens show. */
function useMessageMoney() {
  const { money, modeName } = useOutlet();
  useEffect(() => {
    setMessageMoney(money);
    setMessageModes((mode) => takenModeName(modeName, mode));
    return () => {
      setMessageMoney(null);
      setMessageModes(null);
    };
  }, [money, modeName]);
}

export function ShellRoutes() {
  useFirstVisitRedirect();
  useMessageMoney();
  return (
    <Routes>
      <Route path="*" element={<RouteSwitch />} />
    </Routes>
  );
}
