// The camera dialog, shared by the expense photos and the menu pictures: the device camera's
// live picture (video only, ideally 1280 x 960) and "Use this picture", which hands the current
// frame to the caller. Closing stops the camera. `useHasCamera` says whether the system lists a
// video input; without one the callers show no camera button.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n';
import { Button } from './Button';
import { Dialog } from './Dialog';

export function useHasCamera(): boolean {
  const [has, setHas] = useState(false);
  useEffect(() => {
    let live = true;
    const devices = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
    if (!devices?.enumerateDevices) return;
    devices
      .enumerateDevices()
      .then((list) => {
        if (live) setHas(list.some((d) => d.kind === 'videoinput'));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return has;
}

export function CameraDialog({ onShot, onClose, testId = 'camera-dialog' }: { onShot: (frame: HTMLVideoElement) => void; onClose: () => void; testId?: string }) {
  const t = useT();
  const video = useRef<HTMLVideoElement>(null);
  const [ready, setReady] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let stream: MediaStream | null = null;
    let live = true;
    const devices = navigator.mediaDevices;
    if (!devices?.getUserMedia) {
      setFailed(true);
      return;
    }
    devices
      .getUserMedia({ video: { width: { ideal: 1280 }, height: { ideal: 960 } }, audio: false })
      .then((s) => {
        if (!live) {
          s.getTracks().forEach((track) => track.stop());
          return;
        }
        stream = s;
        if (video.current) {
          video.current.srcObject = s;
          void video.current.play().catch(() => undefined);
        }
      })
      .catch(() => setFailed(true));
    return () => {
      live = false;
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, []);
  return (
    <Dialog
      title={t('admin.image.camera')}
      onClose={onClose}
      testId={testId}
      footer={
        <>
          <Button variant="ghost" onClick={onClose} testId={`${testId}-cancel`}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" disabled={!ready || failed} onClick={() => video.current && onShot(video.current)} testId={`${testId}-shoot`}>
            {t('admin.image.shoot')}
          </Button>
        </>
      }
    >
      {failed ? <p className="camera-failed">{t('admin.image.noCamera')}</p> : null}
      <video ref={video} className="camera-video" muted playsInline onLoadedData={() => setReady(true)} data-testid={`${testId}-video`} />
    </Dialog>
  );
}
