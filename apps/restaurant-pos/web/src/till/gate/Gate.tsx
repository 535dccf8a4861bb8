// The element the router renders for every path: wires the core's events, then shows set-up,
// the lock screen or the till's routes, whichever the till needs first.
import { useAppStatus, useSnapshot } from '../../shared/frame/reads';
import { useCoreEvents } from '../../shared/frame/events';
import { Spinner } from '../../shared/ui';
import { ShellRoutes } from '../shell/ShellRoutes';
import { gateStep } from './gateStep';
import { LockScreen } from './LockScreen';
import { SetupScreen } from './SetupScreen';
import { setupMode } from './setupMode';

function CentredSpinner({ testId }: { testId: string }) {
  return (
    <main className="gate-spinner" data-testid={testId}>
      <Spinner size={32} />
    </main>
  );
}

export function Gate() {
  useCoreEvents();
  const app = useAppStatus();
  const snapshot = useSnapshot(app.data?.configured === true);
  const step = gateStep({ status: app.status, data: app.data }, { status: snapshot.status, data: snapshot.data });
  switch (step) {
    case 'spinner':
      return <CentredSpinner testId="gate-spinner" />;
    case 'setup':
      return <SetupScreen initialMode={setupMode()} />;
    case 'snapshot':
      return <CentredSpinner testId="gate-snapshot" />;
    case 'lock':
      return <LockScreen />;
    default:
      return <ShellRoutes />;
  }
}
