// Who may approve as a manager on this till: the staff of the outlet snapshot who have a PIN
// and at least one approver role. The roles come from manager_access (fresh for 30 s); until it
// answers (or when it cannot, on the lock screen) they are "Restaurant Manager" and
// "System Manager".
import { useQuery } from '@tanstack/react-query';
import { callCommand } from '../frame/commands';
import { freshness, queryKeys } from '../frame/queryKeys';
import type { ManagerAccess, StaffView } from '../frame/types';

export const DEFAULT_APPROVER_ROLES: readonly string[] = Object.freeze(['Restaurant Manager', 'System Manager']);

/** The approvers among `staff`, in snapshot order. */
export function approverCandidates(staff: readonly StaffView[] | null | undefined, roles: readonly string[]): StaffView[] {
  const wanted = new Set(roles);
  return (staff ?? []).filter((s) => s.hasPin && (s.roles ?? []).some((r) => wanted.has(r)));
}

export function useApproverRoles(): readonly string[] {
  const { data } = useQuery({
    queryKey: queryKeys.managerAccess,
    queryFn: () => callCommand('manager_access', {}),
    staleTime: freshness.managerAccess,
  });
  return data?.approverRoles ?? DEFAULT_APPROVER_ROLES;
}
