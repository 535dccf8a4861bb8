// The element the router renders for every path: wires the core's events, then shows set-up,
// the lock screen or the till's routes, whichever the till needs first.
import { useAppStatus, useSnapshot } from '../../shared/frame/reads';
import { useCoreEvents } from '../../shared/frame/events';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Logo, Spinner } from '../../shared/ui';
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

/** The page reached the till without its token: the address the till printed is the way in. */
function OpenTheTillsAddress() {
  const t = useT();
  return (
    <main className="gate-address" data-testid="gate-address">
      <Logo size={48} />
      <h1>{t('setup.address.title')}</h1>
      <p>{t('setup.address.detail')}</p>
    </main>
  );
}

export function Gate() {
  useCoreEvents();
  const app = useAppStatus();
  const snapshot = useSnapshot(app.data?.configured === true);
  const errorCode = app.error ? normaliseError(app.error).code : null;
  const step = gateStep({ status: app.status, data: app.data, errorCode }, { status: snapshot.status, data: snapshot.data });
  switch (step) {
    case 'spinner':
      return <CentredSpinner testId="gate-spinner" />;
    case 'address':
      return <OpenTheTillsAddress />;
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
