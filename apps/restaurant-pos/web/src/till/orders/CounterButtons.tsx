// "Takeaway" and "Delivery" in the orders board's header: the counter order dialog, whose new
// order then opens. The providers offered are those the floor's counter offers.
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useOutlet } from '../../shared/frame/reads';
import { useT } from '../../shared/i18n';
import { Button } from '../../shared/ui';
import { CounterOrderDialog } from '../floor/FloorDialogs';
import { useOrderActions } from './actions';

function num(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

export function CounterButtons() {
  const t = useT();
  const { snapshot } = useOutlet();
  const actions = useOrderActions();
  const navigate = useNavigate();
  const [type, setType] = useState<'takeaway' | 'delivery' | null>(null);
  const providers = snapshot.pricing
    ? snapshot.providers.filter((p) => p.enabled !== false).sort((a, b) => num(a.sortOrder) - num(b.sortOrder) || String(a.providerName ?? '').localeCompare(String(b.providerName ?? '')))
    : [];
  const profile = snapshot.profile as Record<string, unknown>;
  return (
    <span className="ob-counter">
      <Button onClick={() => setType('takeaway')} testId="ob-takeaway">{t('floor.takeaway')}</Button>
      <Button onClick={() => setType('delivery')} testId="ob-delivery">{t('floor.delivery')}</Button>
      {type ? (
        <CounterOrderDialog
          type={type}
          providers={providers}
          codes={Array.isArray(profile.phoneCountryCodes) ? (profile.phoneCountryCodes as { code: string; iso: string }[]) : []}
          defaultCode={typeof profile.phoneCountryCode === 'string' ? profile.phoneCountryCode : ''}
          onStart={async (fields) => {
            const o = await actions.create(fields);
            if (!o) return false;
            navigate(`/order/${o.local_id}`);
            return true;
          }}
          onClose={() => setType(null)}
        />
      ) : null}
    </span>
  );
}
