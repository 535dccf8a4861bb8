// The page's one query cache and its conventions: a failed read is not retried, nothing is
// re-read when the window regains focus, and data counts as fresh for 5 s unless a read says
// otherwise.
import { QueryClient } from '@tanstack/react-query';
import { freshness } from './queryKeys';

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: freshness.default },
      mutations: { retry: false },
    },
  });
}
