// A plain card with the logo, the outlet and the application version, read from app_status.
import logo from '../assets/tavelo.png';
import { useAppStatus } from './reads';

export function StartCard() {
  const { data } = useAppStatus();
  return (
    <main className="frame-start">
      <div className="frame-card" data-testid="start-card">
        <img src={logo} alt="" />
        <h1>{data?.outlet ?? 'Tavelo'}</h1>
        <p data-testid="app-version">{data?.appVersion ?? ''}</p>
      </div>
    </main>
  );
}
