// Signing the till in to ERPNext again after the site stopped accepting its key.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { callCommand } from '../../shared/frame/commands';
import { errorText } from '../../shared/frame/coreMessages';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus } from '../../shared/frame/reads';
import type { HubStatus } from '../../shared/frame/types';
import { normaliseError } from '../../shared/frame/uiError';
import { useT } from '../../shared/i18n';
import { Button, Dialog, Field, toast } from '../../shared/ui';

export function SignInAgainDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const user = useAppStatus().data?.device?.user ?? '';
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (password === '' || busy) return;
    setBusy(true);
    try {
      const hub = await callCommand('sign_in_again', { password });
      qc.setQueryData(queryKeys.hub, hub);
      toast(t('net.signIn.done'), { tone: 'success' });
      onClose();
    } catch (err) {
      setError(errorText(normaliseError(err)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      title={t('net.signIn.title')}
      subtitle={t('net.signIn.subtitle', { user })}
      onClose={onClose}
      testId="sign-in-again"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={password === ''} busy={busy} onClick={() => void submit()} testId="sign-in-again-submit">
            {t('net.signIn.submit')}
          </Button>
        </>
      }
    >
      <form onSubmit={submit}>
        <Field label={t('net.signIn.password')} error={error}>
          <input
            type="password"
            data-autofocus
            value={password}
            onChange={(e) => {
              setPassword(e.target.value);
              setError(null);
            }}
            data-testid="sign-in-again-password"
          />
        </Field>
      </form>
    </Dialog>
  );
}
