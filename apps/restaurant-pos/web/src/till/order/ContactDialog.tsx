// The delivery contact dialog: before an order goes to the outlet's own delivery, the customer's
// name and mobile number (both required), checked and joined as a new counter order's are.
import { useState } from 'react';
import { useT } from '../../shared/i18n';
import { Button, Dialog, Field, useKeys } from '../../shared/ui';
import { counterOrderFields, counterProblems, type CounterForm } from '../floor/floorRules';

export interface ContactDialogProps {
  codes: { code: string; iso: string }[];
  defaultCode: string;
  onContinue: (contact: { customer_name: string | null; customer_phone: string | null }) => void;
  onClose: () => void;
}

export function ContactDialog({ codes, defaultCode, onContinue, onClose }: ContactDialogProps) {
  const t = useT();
  const [form, setForm] = useState<CounterForm>({ type: 'delivery', provider: null, name: '', code: defaultCode, phone: '', address: '', notes: '' });
  const [tried, setTried] = useState(false);
  const problems = counterProblems(form);
  const set = (patch: Partial<CounterForm>) => setForm((f) => ({ ...f, ...patch }));
  const go = () => {
    setTried(true);
    if (problems.name || problems.phone) return;
    const fields = counterOrderFields(form);
    onContinue({ customer_name: fields.customer_name as string | null, customer_phone: fields.customer_phone as string | null });
  };
  useKeys({ Enter: () => go() });
  const allCodes = codes.some((c) => c.code === defaultCode) ? codes : [{ code: defaultCode, iso: '' }, ...codes];
  return (
    <Dialog
      title={t('pricing.contactTitle')}
      subtitle={t('pricing.contactHint')}
      onClose={onClose}
      testId="contact-dialog"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" onClick={go} testId="contact-continue">
            {t('pricing.providerContact')}
          </Button>
        </>
      }
    >
      <Field label={t('counter.name')} error={tried && problems.name ? t(problems.name) : null}>
        <input type="text" className="order-input" value={form.name} onChange={(e) => set({ name: e.target.value })} data-testid="contact-name" autoComplete="off" />
      </Field>
      <Field label={t('counter.phone')} error={tried && problems.phone ? t(problems.phone) : null}>
        <span className="contact-phone">
          <select value={form.code} onChange={(e) => set({ code: e.target.value })} aria-label={t('counter.code')} data-testid="contact-code">
            {allCodes.map((c) => (
              <option key={`${c.code}-${c.iso}`} value={c.code}>
                {c.iso ? `${c.code} ${c.iso}` : c.code}
              </option>
            ))}
          </select>
          <input type="tel" inputMode="tel" className="order-input" value={form.phone} onChange={(e) => set({ phone: e.target.value })} data-testid="contact-phone" autoComplete="off" dir="ltr" />
        </span>
      </Field>
    </Dialog>
  );
}
