// The saving routine of the outlet settings forms: the command called, on success a toast with
// the form's text (with "It reaches ERPNext when the till is online." while the server is out of
// reach) and every read the edit may change marked stale; on failure the access read again (the
// manager's access may have ended) and the error kept for the top of the form.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { Args } from '../../../shared/frame/backendTypes';
import { callCommand } from '../../../shared/frame/commands';
import { errorText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { normaliseError } from '../../../shared/frame/uiError';
import { useT } from '../../../shared/i18n';
import { toast } from '../../../shared/ui';
import { useAdminAccess } from './OutletGate';
import type { AnswerOf, ArgsOf, CommandName } from '../../../shared/contract';

export function useOutletSave() {
  const t = useT();
  const qc = useQueryClient();
  const online = useAdminAccess().data?.online !== false;
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  /** Calls `command`; answers its reply, or null when it failed (the error is then kept). */
  const save = async <N extends CommandName>(command: N, args: ArgsOf<N>, success: string): Promise<AnswerOf<N> | null> => {
    setSaving(true);
    setError(null);
    try {
      const reply = await (callCommand as (n: N, a: ArgsOf<N>) => Promise<AnswerOf<N>>)(command, args);
      toast(success, online ? {} : { detail: t('admin.savedOffline') });
      for (const key of [queryKeys.snapshot, queryKeys.adminData, queryKeys.adminProviders, queryKeys.staff]) void qc.invalidateQueries({ queryKey: key });
      void qc.invalidateQueries({ queryKey: ['menu_prices'] });
      return reply;
    } catch (e) {
      const err = normaliseError(e);
      void qc.invalidateQueries({ queryKey: queryKeys.adminAccess });
      setError(err.code === 'offline' ? t('admin.offline.title') : errorText(err));
      return null;
    } finally {
      setSaving(false);
    }
  };
  return { save, saving, error };
}
