// The page's on-screen keyboard, fed with the outlet's currency once the snapshot is in the
// cache. It only reads the cache: it never asks for the snapshot itself.
import { useQuery } from '@tanstack/react-query';
import { callCommand } from '../frame/commands';
import { freshness, queryKeys } from '../frame/queryKeys';
import type { OutletSnapshot } from '../frame/types';
import { OnScreenKeyboard } from './OnScreenKeyboard';

export function PageKeyboard() {
  const { data } = useQuery({
    queryKey: queryKeys.snapshot,
    queryFn: () => callCommand('outlet_snapshot', {}),
    staleTime: freshness.never,
    enabled: false,
  });
  return <OnScreenKeyboard currency={data?.profile.currencyInfo ?? null} />;
}
