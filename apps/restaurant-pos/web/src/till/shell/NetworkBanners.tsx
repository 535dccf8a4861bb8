// The network banner (removed from the hub, sync stalled or refused sign-in, hub or internet
// down), shown on the lock screen and in the screen frame, with the sign-in-again dialog.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { callOrToast } from '../../shared/frame/commands';
import { queryKeys } from '../../shared/frame/queryKeys';
import { useAppStatus, useHubStatus } from '../../shared/frame/reads';
import type { HubStatus } from '../../shared/frame/types';
import { SignInAgainDialog } from '../gate/SignInAgainDialog';
import { Banner } from './BannerStack';
import { networkBanner } from './banners';

export function NetworkBanner() {
  const qc = useQueryClient();
  const app = useAppStatus().data;
  const hub = useHubStatus().data ?? app?.hub ?? null;
  const [signIn, setSignIn] = useState(false);
  const banner = networkBanner(hub, { unlocked: app?.session?.locked === false, deviceUser: app?.device?.user ?? '' });
  return (
    <>
      {banner ? (
        <Banner
          banner={banner}
          onRun={(run) => {
            if (run === 'sign-in-again') setSignIn(true);
            if (run === 'retry-sync') {
              void callOrToast('sync_now', {}).then((next) => {
                if (next) qc.setQueryData(queryKeys.hub, next);
              });
            }
          }}
        />
      ) : null}
      {signIn ? <SignInAgainDialog onClose={() => setSignIn(false)} /> : null}
    </>
  );
}
