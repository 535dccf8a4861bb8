// The item form's picture block: a 96-pixel square with the item's picture from the server
// (admin_item_image), and, when the picture can be changed here, "Choose picture", "Take
// picture" and "Remove". A chosen file or camera frame is made a small JPEG on this till and
// sent with admin_save_item_image; the server checks the manager's PIN held by this till, so
// without one the block asks for it first.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { AnswerOf } from '../../../shared/contract';
import { callCommand } from '../../../shared/frame/commands';
import { errorText, pinFailureText } from '../../../shared/frame/coreMessages';
import { queryKeys } from '../../../shared/frame/queryKeys';
import { useHubStatus } from '../../../shared/frame/reads';
import { normaliseError } from '../../../shared/frame/uiError';
import { shrinkPicture } from '../../../shared/helpers/shrinkPicture';
import { useT } from '../../../shared/i18n';
import { ManagerPinPicker } from '../../../shared/pin/ManagerPinPicker';
import { Button, Dialog, Spinner, toast } from '../../../shared/ui';
import { CameraDialog, useHasCamera } from '../../../shared/ui/CameraDialog';
import { type AdminAccess, useAdminAccess } from './OutletGate';
import { PICTURE_BYTES, PICTURE_SIDE, pictureBlock, pictureInput, picturePrefixAllowed, pictureTypeAllowed, readsPicture } from './itemPicture';

type PictureAnswer = AnswerOf<'admin_item_image'>;
const pictureKey = (itemCode: string) => ['admin_item_image', itemCode];

function readFile(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === 'string' ? resolve(r.result) : reject(new Error('unreadable')));
    r.onerror = () => reject(new Error('unreadable'));
    r.readAsDataURL(file);
  });
}

function PinDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  return (
    <Dialog title={t('settings.manager.title')} onClose={onClose} testId="picture-pin">
      <p className="gate-muted">{t('admin.image.pin')}</p>
      <ManagerPinPicker
        okLabel={t('settings.manager.open')}
        noManager={t('settings.manager.none')}
        onPin={async (user, pin) => {
          try {
            qc.setQueryData(queryKeys.adminAccess, await callCommand('admin_unlock', { user, pin }));
            onClose();
            return null;
          } catch (e) {
            return pinFailureText(normaliseError(e));
          }
        }}
      />
    </Dialog>
  );
}

export function ItemPicture({ itemCode }: { itemCode: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const access = useAdminAccess().data;
  const hub = useHubStatus().data;
  const hasCamera = useHasCamera();
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [camera, setCamera] = useState(false);
  const [askPin, setAskPin] = useState(false);
  const block = pictureBlock({ itemCode, role: hub?.role, online: access?.online, serverReachable: hub?.serverReachable, pinKept: access?.pinKept });
  const picture = useQuery({
    queryKey: pictureKey(itemCode ?? ''),
    queryFn: () => callCommand('admin_item_image', { itemCode: itemCode ?? '' }),
    staleTime: 60_000,
    retry: false,
    enabled: itemCode !== null && readsPicture(block),
  });

  const store = async (base64: string | null) => {
    if (!itemCode) return;
    setBusy(true);
    setProblem(null);
    try {
      const answer = await callCommand('admin_save_item_image', { input: pictureInput(itemCode, base64) });
      qc.setQueryData(pictureKey(itemCode), answer);
      void qc.invalidateQueries({ queryKey: queryKeys.snapshot });
      void qc.invalidateQueries({ queryKey: ['item_images'] });
      toast(t(base64 === null ? 'admin.image.removed' : 'admin.image.saved'));
    } catch (e) {
      setProblem(errorText(normaliseError(e)));
    } finally {
      setBusy(false);
    }
  };

  const take = async (source: string | HTMLVideoElement) => {
    let shrunk: string;
    try {
      shrunk = (await shrinkPicture(source, PICTURE_SIDE, PICTURE_BYTES)).base64;
    } catch {
      setProblem(t('admin.image.unreadable'));
      return;
    }
    await store(shrunk);
  };

  const pick = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    let head: Uint8Array;
    try {
      head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
    } catch {
      setProblem(t('admin.image.unreadable'));
      return;
    }
    if (!pictureTypeAllowed(file.type) || !picturePrefixAllowed(head)) {
      setProblem(t('admin.image.badType'));
      return;
    }
    try {
      await take(await readFile(file));
    } catch {
      setProblem(t('admin.image.unreadable'));
    }
  };

  const note =
    block === 'saveFirst' ? 'admin.image.saveFirst' : block === 'mainTill' ? 'admin.image.mainTill' : block === 'offline' ? 'admin.image.offline' : null;
  const shown = picture.data?.dataUrl ?? null;
  const stored = picture.data ? picture.data.image !== null || picture.data.dataUrl !== null : false;
  return (
    <section className="item-picture" data-testid="item-picture">
      <h3 className="field-label">{t('admin.image.title')}</h3>
      {note ? (
        <p className="gate-muted" data-testid="item-picture-note">{t(note)}</p>
      ) : (
        <div className="item-picture-body">
          <div className="item-picture-square" data-testid="item-picture-square">
            {busy || picture.isFetching ? (
              <Spinner size={24} />
            ) : shown ? (
              <img src={shown} alt="" data-testid="item-picture-image" />
            ) : (
              <span className="item-picture-empty" aria-hidden="true">🍽</span>
            )}
          </div>
          <div className="item-picture-actions">
            {block === 'ready' ? (
              <>
                <div className="item-picture-buttons">
                  <label className={`btn btn-secondary btn-md item-picture-file${busy ? ' is-disabled' : ''}`}>
                    {t(stored ? 'admin.image.change' : 'admin.image.pick')}
                    <input type="file" accept="image/png,image/jpeg" disabled={busy} onChange={(e) => void pick(e.currentTarget)} data-testid="item-picture-file" />
                  </label>
                  {hasCamera ? (
                    <Button variant="secondary" disabled={busy} onClick={() => setCamera(true)} testId="item-picture-camera">
                      {t('admin.image.camera')}
                    </Button>
                  ) : null}
                  {stored ? (
                    <Button variant="ghost" disabled={busy} onClick={() => void store(null)} testId="item-picture-remove">
                      {t('admin.image.remove')}
                    </Button>
                  ) : null}
                </div>
                <p className="gate-muted">{t('admin.image.hint')}</p>
              </>
            ) : (
              <>
                <p className="gate-muted">{t('admin.image.pin')}</p>
                <Button variant="secondary" onClick={() => setAskPin(true)} testId="item-picture-pin">
                  {t('admin.image.pinOpen')}
                </Button>
              </>
            )}
            {problem ? (
              <p className="field-error" role="alert" data-testid="item-picture-problem">{problem}</p>
            ) : picture.error ? (
              <p className="field-error" data-testid="item-picture-problem">{errorText(normaliseError(picture.error))}</p>
            ) : null}
          </div>
        </div>
      )}
      {camera ? (
        <CameraDialog
          testId="item-camera-dialog"
          onClose={() => setCamera(false)}
          onShot={(frame) => {
            setCamera(false);
            void take(frame);
          }}
        />
      ) : null}
      {askPin ? <PinDialog onClose={() => setAskPin(false)} /> : null}
    </section>
  );
}
