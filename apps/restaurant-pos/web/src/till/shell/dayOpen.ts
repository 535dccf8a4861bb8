// The day-open status read: under the outlet's "day must be opened" flag, read again on every
// mount. A failed read (also a core without the business-day service) blocks nothing.
import { useQuery } from '@tanstack/react-query';
import { callCommand } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useSnapshot } from '../../shared/frame/reads';
import { isOn } from '../../shared/helpers/checkField';
import { dayBlocked, type DayOpenState } from './routes';

export function useDayOpen(): { pending: boolean; blocked: boolean; day: DayOpenState | null } {
  const required = isOn(useSnapshot().data?.settings?.day_open_required);
  const q = useQuery({
    queryKey: queryKeys.dayOpenStatus(required),
    queryFn: () => callCommand('day_open_status', {}),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const day = q.data ?? null;
  // A read again after a failure counts as answered (not blocked): otherwise every screen that
  // mounts would read again and put the spinner back.
  const pending = q.data === undefined && q.errorUpdatedAt === 0;
  return { pending, blocked: dayBlocked(day), day };
}
