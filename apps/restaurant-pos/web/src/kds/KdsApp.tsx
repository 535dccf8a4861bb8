// The kitchen display's start: on the hub connection the screen's session is checked first
// (paired → the board; not paired → the pairing form; hub unreachable → a spinner and another
// check after 5 s), a code from the address is submitted once by itself, and a revocation
// brings the form back with its note. In the app window and on the demo the page is paired
// from the start.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { normaliseError } from '../shared/frame/uiError';
import { useT } from '../shared/i18n';
import { Button, Spinner } from '../shared/ui';
import { Board } from './Board';
import { checkSession, homeOf, pairScreen, type HubBackend, type ScreenSession } from './hubBackend';

export const RECHECK_MS = 5_000;

type Phase = { kind: 'checking' } | { kind: 'unreachable' } | { kind: 'unpaired'; revoked: boolean } | { kind: 'paired'; home: string };

export function KdsApp({ hub, pairCode }: { hub: HubBackend | null; pairCode: string | null }) {
  if (hub === null) return <Board home="/all" hub={null} />;
  return <HubGate hub={hub} pairCode={pairCode} />;
}

function HubGate({ hub, pairCode }: { hub: HubBackend; pairCode: string | null }) {
  const qc = useQueryClient();
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>({ kind: 'checking' });
  const codeUsed = useRef(false);

  const paired = useCallback(
    (session: ScreenSession) => {
      qc.clear();
      hub.resume();
      const home = homeOf(session);
      setPhase({ kind: 'paired', home });
      navigate(home, { replace: true });
    },
    [hub, qc, navigate],
  );

  useEffect(() => {
    if (phase.kind !== 'checking') return;
    let live = true;
    checkSession().then(
      (s) => {
        if (!live) return;
        if (s) paired(s);
        else setPhase({ kind: 'unpaired', revoked: false });
      },
      () => {
        if (live) setPhase({ kind: 'unreachable' });
      },
    );
    return () => {
      live = false;
    };
  }, [phase.kind, paired]);

  useEffect(() => {
    if (phase.kind !== 'unreachable') return;
    const timer = window.setTimeout(() => setPhase({ kind: 'checking' }), RECHECK_MS);
    return () => window.clearTimeout(timer);
  }, [phase.kind]);

  useEffect(
    () =>
      hub.onRevoked(() => {
        codeUsed.current = true;
        setPhase({ kind: 'unpaired', revoked: true });
      }),
    [hub],
  );

  if (phase.kind === 'paired') return <Board home={phase.home} hub={hub} />;
  if (phase.kind === 'unpaired') {
    const auto = pairCode !== null && !codeUsed.current && !phase.revoked ? pairCode : null;
    if (auto !== null) codeUsed.current = true;
    return <PairingForm revoked={phase.revoked} autoCode={auto} onPaired={paired} />;
  }
  return <Waiting unreachable={phase.kind === 'unreachable'} />;
}

function Waiting({ unreachable }: { unreachable: boolean }) {
  const t = useT();
  return (
    <div className="kds-center" data-testid={unreachable ? 'kds-unreachable' : 'kds-checking'}>
      <Spinner size={32} />
      {unreachable ? <p>{t('kds.pair.offline')}</p> : null}
    </div>
  );
}

const CODE_OK = /^\d{4,8}$/;

function PairingForm({ revoked, autoCode, onPaired }: { revoked: boolean; autoCode: string | null; onPaired: (s: ScreenSession) => void }) {
  const t = useT();
  const [code, setCode] = useState(autoCode ?? '');
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = useCallback(
    async (c: string, n: string) => {
      setBusy(true);
      setFailure(null);
      try {
        const session = await pairScreen(c, n);
        onPaired(session);
      } catch (e) {
        const err = normaliseError(e);
        setFailure(`${t(`error.${err.code}`)} — ${err.message}`);
        setBusy(false);
      }
    },
    [onPaired, t],
  );

  const autoSent = useRef(false);
  useEffect(() => {
    if (autoCode !== null && !autoSent.current) {
      autoSent.current = true;
      void submit(autoCode, '');
    }
  }, [autoCode, submit]);

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (CODE_OK.test(code) && !busy) void submit(code, name);
  };

  return (
    <div className="kds-center">
      <form className="kds-pair" data-testid="kds-pair" onSubmit={onSubmit}>
        <h1>{t('kds.pair.title')}</h1>
        {revoked ? (
          <p className="kds-pair-revoked" data-testid="kds-pair-revoked">
            {t('kds.pair.revoked')}
          </p>
        ) : null}
        <p className="kds-muted">{t('kds.pair.hint')}</p>
        <label className="kds-field">
          <span>{t('kds.pair.code')}</span>
          <input
            data-testid="kds-pair-code"
            inputMode="numeric"
            autoComplete="off"
            dir="ltr"
            value={code}
            maxLength={8}
            onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 8))}
          />
        </label>
        <label className="kds-field">
          <span>{t('kds.pair.name')}</span>
          <input data-testid="kds-pair-name" value={name} maxLength={64} onChange={(e) => setName(e.target.value.slice(0, 64))} />
        </label>
        {failure ? (
          <p className="kds-pair-failure" role="alert" data-testid="kds-pair-failure">
            {failure}
          </p>
        ) : null}
        <Button type="submit" variant="primary" size="lg" testId="kds-pair-submit" disabled={!CODE_OK.test(code)} busy={busy}>
          {t('kds.pair.submit')}
        </Button>
      </form>
    </div>
  );
}
