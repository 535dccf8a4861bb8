// The manager approval picker: the staff who may approve, as chips, and the PIN pad for the
// chosen one. A manager who is signed in can approve without typing ("self" mode: "confirm"
// shows an OK button, "auto" starts by itself once per showing as soon as `ready`); when the
// core answers that it wants a PIN after all, the picker falls back to the pad for good.
// The chosen manager's user and PIN go only to `onPin`; nothing is kept.
import { useEffect, useRef, useState } from 'react';
import { pinCheckFor } from '../frame/commands';
import { useAppStatus, useSnapshot } from '../frame/reads';
import { pickName, translateIn, useT } from '../i18n';
import { languages } from '../i18n/languages';
import { Avatar } from '../ui/Avatar';
import { Button, Spinner } from '../ui/Button';
import { CheckIcon } from '../ui/icons';
import { approverCandidates, useApproverRoles } from './approvers';
import { PinPad } from './PinPad';
import './pin.css';

export type SelfApproval = 'off' | 'auto' | 'confirm';

export interface ManagerPinPickerProps {
  okLabel: string;
  /** Resolves to an error text, or null when approved. An empty PIN is a self approval. */
  onPin: (user: string, pin: string) => Promise<string | null>;
  /** Shown when nobody may approve here. */
  noManager: string;
  self?: SelfApproval;
  /** Whether the approval may go now (say, once a reason is typed). */
  ready?: boolean;
  autoFocusKeyboard?: boolean;
}

/** The core's answer when it wants the manager's PIN after all, in English and as translated. */
export const PIN_NEEDED = 'Choose a manager and enter the PIN';

function asksForPin(text: string): boolean {
  return text === PIN_NEEDED || languages.some((l) => translateIn(l.code, 'error.core.pinNeeded') === text);
}

export function ManagerPinPicker({
  okLabel,
  onPin,
  noManager,
  self = 'off',
  ready = true,
  autoFocusKeyboard = true,
}: ManagerPinPickerProps) {
  const t = useT();
  const snapshot = useSnapshot();
  const roles = useApproverRoles();
  const signedIn = useAppStatus().data?.session.staff?.user ?? null;
  const candidates = approverCandidates(snapshot.data?.staff, roles);
  const member = candidates.find((c) => c.user === signedIn) ?? null;

  const [chosen, setChosen] = useState<string | null>(null);
  const [leftSelf, setLeftSelf] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const started = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const current = chosen !== null && candidates.some((c) => c.user === chosen) ? chosen : (member?.user ?? candidates[0]?.user ?? null);
  const selfMode = self !== 'off' && !leftSelf && member !== null;

  const approveSelf = async () => {
    if (!member || busy) return;
    setBusy(true);
    setError(null);
    let answer: string | null;
    try {
      answer = await onPin(member.user, '');
    } catch {
      answer = PIN_NEEDED;
    }
    if (!live.current) return;
    setBusy(false);
    if (answer) {
      setLeftSelf(true);
      setChosen(member.user);
      setError(asksForPin(answer) ? null : answer);
    }
  };

  useEffect(() => {
    if (self === 'auto' && selfMode && ready && !started.current) {
      started.current = true;
      void approveSelf();
    }
  });

  if (!snapshot.data) return <Spinner />;
  if (candidates.length === 0) {
    return (
      <div className="picker-none" role="alert" data-testid="picker-no-manager">
        {noManager}
      </div>
    );
  }

  if (selfMode && member) {
    const name = pickName(member.fullName, member.fullNameAr);
    return (
      <div className="picker picker-self" data-testid="picker-self">
        <Avatar name={name} size="lg" />
        <div className="picker-self-text">{busy ? t('manager.self.approving', { name }) : t('manager.self.approves', { name })}</div>
        {self === 'confirm' ? (
          <Button variant="primary" size="lg" icon={<CheckIcon />} busy={busy} disabled={!ready} testId="picker-self-ok" onClick={() => void approveSelf()}>
            {okLabel}
          </Button>
        ) : (
          <Spinner />
        )}
      </div>
    );
  }

  return (
    <div className="picker" data-testid="manager-picker">
      <div className="picker-chips" role="group" aria-label={t('void.pickManager')}>
        {candidates.map((c) => {
          const name = pickName(c.fullName, c.fullNameAr);
          return (
            <button
              key={c.user}
              type="button"
              className="chip"
              aria-pressed={c.user === current}
              data-testid={`picker-chip-${c.user}`}
              onClick={() => {
                setChosen(c.user);
                setError(null);
              }}
            >
              <Avatar name={name} size="sm" />
              <span>{name}</span>
            </button>
          );
        })}
      </div>
      {error ? (
        <div className="picker-error" role="alert" data-testid="picker-error">
          {error}
        </div>
      ) : null}
      <PinPad
        key={current ?? ''}
        label={t('login.pin')}
        okLabel={okLabel}
        autoSubmitLength={ready ? 6 : 0}
        autoFocusKeyboard={autoFocusKeyboard}
        check={current !== null && ready ? pinCheckFor(current) : undefined}
        onSubmit={(pin) => (current !== null ? onPin(current, pin) : noManager)}
      />
    </div>
  );
}
