// The Printers tab of the settings: where this device sends kitchen tickets, bills and
// receipts. The outlet's kitchen printers as the server sets them, the print options, and one
// card per printer of this device (its address or print queue, paper, columns, dots, code
// pages), each with a test page and a paper check. The cards come from the saved list until the
// first edit; saving sends every card's record to the core, which checks the list again.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { AnswerOf } from '../../shared/contract';
import { callCommand, callOrToast } from '../../shared/frame/commands';
import { freshness, queryKeys } from '../../shared/frame/queryKeys';
import { useHubStatus, useOutlet, usePrintOptions } from '../../shared/frame/reads';
import type { PrintOptions } from '../../shared/frame/types';
import { formatTime } from '../../shared/helpers/dates';
import { showPrintResult, type PrintOutcome } from '../../shared/helpers/printResult';
import { pickName, translate, useLang, useT } from '../../shared/i18n';
import { Badge, Button, Segmented, Spinner, Switch, toast, type BadgeTone } from '../../shared/ui';
import {
  billPrinterName, buildDrafts, routesKitchenTickets, cardState, changePaper, codepageNumberOk, configsToSave, copiesValid, DEFAULT_PORT, hubDownLine, isSetUp,
  kitchenNames, KOT_COPIES, listProblems, newDraft, paperWidths, printingStations, RECEIPT_COPIES, readDraft, serverConfig, serverPrinterOf,
  setReceipt, type CodepageSlot, type KitchenPrinter, type KitchenPrinters, type PrinterConfig, type PrinterDraft, type PrinterProfile, type Station,
} from './printerRules';
import './printers.css';
import { printsWithKds } from '../../shared/helpers/flags';

const CODEPAGES = ['cp437', 'cp850', 'cp858', 'cp866', 'cp1252'];

type PaperAnswer = AnswerOf<'printer_paper_status'>;
const PAPER_TONE: Record<PaperAnswer['paper'], BadgeTone> = { ok: 'success', near_end: 'warning', out: 'danger', unknown: 'neutral' };

function languageName(code: string | null | undefined, lang: string): string | null {
  if (!code || code.trim() === '') return null;
  try {
    return new Intl.DisplayNames([lang], { type: 'language' }).of(code.trim()) ?? code;
  } catch {
    return code;
  }
}

function stationName(s: Station): string {
  return pickName(s.station_name ?? s.name, s.station_name_ar ?? null);
}

/** The test page and paper check of a printer record, one at a time. */
function Checks({ config, testId }: { config: PrinterConfig | null; testId: string }) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [paper, setPaper] = useState<PaperAnswer | null>(null);
  const run = async (f: () => Promise<void>) => {
    setBusy(true);
    try {
      await f();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="printers-checks">
      <Button
        variant="secondary"
        size="sm"
        disabled={!config || busy}
        testId={`${testId}-test`}
        onClick={() =>
          void run(async () => {
            if (!config) return;
            const r = await callOrToast('test_print', { printer: config });
            if (r) showPrintResult(r, translate('printers.testDone'), translate('printers.testFailed'));
          })
        }
      >
        {t('printers.test')}
      </Button>
      <Button
        variant="ghost"
        size="sm"
        disabled={!config || busy}
        testId={`${testId}-paper-check`}
        onClick={() =>
          void run(async () => {
            if (config) setPaper(await callOrToast('printer_paper_status', { printer: config }));
          })
        }
      >
        {t('printers.paperCheck')}
      </Button>
      {paper ? (
        paper.reachable ? (
          <Badge tone={PAPER_TONE[paper.paper] ?? 'neutral'} testId={`${testId}-paper-state`}>{t(`printers.paper.${paper.paper}`)}</Badge>
        ) : (
          <span title={paper.problem ?? ''} data-testid={`${testId}-paper-problem`} data-problem={paper.problem ?? ''}>
            <Badge tone="danger" testId={`${testId}-paper-state`}>{t('printers.unreachable')}</Badge>
          </span>
        )
      ) : null}
    </div>
  );
}

interface CardProps {
  draft: PrinterDraft;
  index: number;
  routed: Station[];
  billsHere: boolean;
  kitchen: KitchenPrinter | null;
  serverUsable: PrinterConfig | null;
  state: ReturnType<typeof cardState>;
  presets: PrinterProfile[];
  queues: string[] | null;
  onQueues: () => void;
  onChange: (d: PrinterDraft) => void;
  onReceipt: (on: boolean) => void;
  onRemove: () => void;
}

function PrinterCard({ draft, index, routed, billsHere, kitchen, serverUsable, state, presets, queues, onQueues, onChange, onReceipt, onRemove }: CardProps) {
  const t = useT();
  const lang = useLang();
  const [page, setPage] = useState('cp437');
  const [number, setNumber] = useState('0');
  const id = `printer-card-${index}`;
  const read = readDraft(draft);
  const serverSets = kitchen !== null && kitchen.connection === 'network' && !!kitchen.address;
  const refused = kitchen?.addressRefused === true;
  const showConnection = !serverSets || (refused && draft.receipt);
  const covered = state?.kind === 'coveredBy';
  const set = (over: Partial<PrinterDraft>) => onChange({ ...draft, ...over });
  const duties = [
    ...(routed.length > 0 ? [t('printers.duty.tickets', { stations: routed.map(stationName).join(', ') })] : []),
    ...(billsHere ? [t('printers.duty.bills')] : []),
  ];
  const problemText = (p: string) => (p === 'kitchenAddress' ? t('printers.problem.kitchenAddress') : t(`printers.problem.${p}`));
  return (
    <section className={`printers-card${refused ? ' printers-card-refused' : ''}`} data-testid={id} data-name={draft.name} data-station={draft.station}>
      <header className="printers-card-head">
        {draft.station ? (
          <h3 className="printers-card-name">{draft.name}</h3>
        ) : (
          <label className="printers-inline">
            <span>{t('printers.name')}</span>
            <input type="text" value={draft.name} onChange={(e) => set({ name: e.target.value })} data-testid={`${id}-name`} />
          </label>
        )}
        <Badge tone="neutral">{t(draft.station ? 'printers.kitchen' : 'printers.other')}</Badge>
        {kitchen ? <Badge tone="accent">{t(kitchen.connection === 'device' ? 'kitchenPrinters.source.device' : 'kitchenPrinters.source.server')}</Badge> : null}
        {state ? (
          <Badge
            tone={state.kind === 'refused' ? 'danger' : state.kind === 'setUp' ? 'success' : state.kind === 'coveredBy' ? 'accent' : 'warning'}
            testId={`${id}-state`}
          >
            {state.kind === 'coveredBy' ? t('printers.coveredBy', { name: state.name }) : t(state.kind === 'setUp' ? 'printers.setUp' : 'printers.notSetUp')}
          </Badge>
        ) : null}
        <span className="printers-spacer" />
        <Switch checked={draft.receipt} onChange={onReceipt} label={t('printers.receipt')} testId={`${id}-receipt`} />
      </header>
      {!covered ? (
        <p className="printers-muted" data-testid={`${id}-duties`}>
          {t('printers.duty.title')} {duties.length > 0 ? duties.join(' · ') : t('printers.duty.nothing')}
        </p>
      ) : null}
      {routed.length > 0 ? (
        <div className="printers-chips">
          {routed.map((s) => {
            const second = languageName(s.second_language, lang);
            return (
              <Badge key={s.name} tone="neutral">
                {stationName(s)} · {second ? t('printers.secondLanguage', { lang: second }) : t('printers.englishOnly')}
              </Badge>
            );
          })}
        </div>
      ) : null}
      {serverSets ? (
        <div className="printers-server">
          <label className="printers-inline">
            <span>{t('kitchenPrinters.serverAddress')}</span>
            <input type="text" readOnly dir="ltr" value={kitchen!.address ?? ''} data-testid={`${id}-server-address`} />
          </label>
          {refused ? <p className="printers-error">{t('kitchenPrinters.unsafe')}</p> : null}
          <p className="printers-muted">{t('kitchenPrinters.locked')}</p>
          {refused && draft.receipt ? <p className="printers-muted">{t('kitchenPrinters.billsHere')}</p> : null}
        </div>
      ) : null}
      {showConnection ? (
        <div className="printers-fields">
          <div className="printers-inline">
            <span>{t('printers.connection')}</span>
            <Segmented
              label={t('printers.connection')}
              value={draft.connection}
              onChange={(connection) => set({ connection })}
              options={[
                { value: 'network', label: t('printers.network'), testId: `${id}-network` },
                { value: 'installed', label: t('printers.installed'), testId: `${id}-installed` },
              ]}
            />
          </div>
          {draft.connection === 'installed' ? (
            <label className="printers-inline">
              <span>{t('printers.installedPick')}</span>
              <select value={draft.queue} onChange={(e) => set({ queue: e.target.value })} data-testid={`${id}-queue`}>
                <option value="">{queues && queues.length === 0 && !draft.queue ? t('printers.installedNone') : t('printers.installedChoose')}</option>
                {[...new Set([...(queues ?? []), ...(draft.queue ? [draft.queue] : [])])].map((q) => (
                  <option key={q} value={q}>
                    {q}
                  </option>
                ))}
              </select>
              <Button variant="ghost" size="sm" onClick={onQueues} testId={`${id}-refresh`}>
                {t('printers.installedRefresh')}
              </Button>
            </label>
          ) : (
            <label className="printers-inline">
              <span>{t('printers.address')}</span>
              <input type="text" dir="ltr" inputMode="url" autoComplete="off" placeholder="192.168.1.50" value={draft.address} onChange={(e) => set({ address: e.target.value })} data-testid={`${id}-address`} />
            </label>
          )}
          <label className="printers-inline">
            <span>{t('printers.paper')}</span>
            <select value={draft.profile.paper_mm} onChange={(e) => onChange(changePaper(draft, Number(e.target.value), presets))} data-testid={`${id}-paper`}>
              {paperWidths(draft, presets).map((mm) => (
                <option key={mm} value={mm}>
                  {t('printers.mm', { n: mm })}
                </option>
              ))}
            </select>
          </label>
          <label className="printers-inline">
            <span>{t('printers.chars')}</span>
            <input type="text" inputMode="numeric" dir="ltr" value={draft.chars} onChange={(e) => set({ chars: e.target.value })} data-testid={`${id}-chars`} />
          </label>
          <label className="printers-inline">
            <span>{t('printers.dots')}</span>
            <input type="text" inputMode="numeric" dir="ltr" value={draft.dots} onChange={(e) => set({ dots: e.target.value })} data-testid={`${id}-dots`} />
          </label>
          <p className="printers-muted printers-wide">{draft.connection === 'installed' ? t('printers.installedHint') : t('printers.addressHint', { port: DEFAULT_PORT })}</p>
          <div className="printers-wide">
            <span>{t('printers.codepages')}</span>
            <div className="printers-chips">
              {draft.profile.codepages.map((c, i) => (
                <span key={`${c.page}-${i}`} className={`printers-codepage${read.problems.includes('codepages') && (c.number < 0 || c.number > 255) ? ' printers-codepage-bad' : ''}`}>
                  <bdi dir="ltr">{`${c.page} · ${c.number}`}</bdi>
                  <button type="button" className="printers-x" aria-label={t('printers.remove')} onClick={() => set({ profile: { ...draft.profile, codepages: draft.profile.codepages.filter((_, j) => j !== i) } })}>
                    ×
                  </button>
                </span>
              ))}
              <select value={page} onChange={(e) => setPage(e.target.value)} aria-label={t('printers.codepages')}>
                {CODEPAGES.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
              <input type="text" inputMode="numeric" dir="ltr" className="printers-number" aria-label={t('printers.codepageNumber')} value={number} onChange={(e) => setNumber(e.target.value)} />
              <Button
                variant="ghost"
                size="sm"
                disabled={!codepageNumberOk(number)}
                onClick={() => set({ profile: { ...draft.profile, codepages: [...draft.profile.codepages, { page: page as CodepageSlot['page'], number: Number(number) }] } })}
              >
                +
              </Button>
            </div>
          </div>
          <Switch checked={draft.profile.native_qr} onChange={(native_qr) => set({ profile: { ...draft.profile, native_qr } })} label={t('printers.nativeQr')} />
        </div>
      ) : null}
      {!serverSets && read.problems.length > 0 ? (
        <ul className="printers-problems" data-testid={`${id}-problems`}>
          {read.problems.map((p) => (
            <li key={p}>{problemText(p)}</li>
          ))}
        </ul>
      ) : null}
      <footer className="printers-card-foot">
        <Checks config={serverUsable ?? read.config} testId={id} />
        {!draft.station ? (
          <Button variant="ghost" size="sm" onClick={onRemove} testId={`${id}-remove`}>
            {t('printers.remove')}
          </Button>
        ) : null}
      </footer>
    </section>
  );
}

function OptionsSection({ options, onChange, hasBill }: { options: PrintOptions; onChange: (o: PrintOptions) => void; hasBill: boolean }) {
  const t = useT();
  const seg = <K extends 'kotMode' | 'billMode' | 'receiptMode' | 'afterPay'>(key: K, values: readonly PrintOptions[K][], family: string) => (
    <Segmented<string>
      label={t(`printing.${family}`)}
      value={options[key] as string}
      onChange={(v) => onChange({ ...options, [key]: v })}
      options={values.map((v) => ({ value: v as string, label: t(`printing.${family}.${v as string}`), testId: `printing-${family}-${v as string}` }))}
    />
  );
  const copies = (key: 'kotCopies' | 'receiptCopies', n: number, label: string) => (
    <Segmented<string>
      label={label}
      value={String(options[key])}
      onChange={(v) => onChange({ ...options, [key]: Number(v) })}
      options={Array.from({ length: n }, (_, i) => ({ value: String(i + 1), label: String(i + 1), testId: `printing-${key}-${i + 1}` }))}
    />
  );
  return (
    <section className="printers-options" data-testid="print-options">
      <h2 className="printers-heading">{t('printing.title')}</h2>
      <p className="printers-muted">{t('printing.subtitle')}</p>
      <div className="printers-option">
        <span className="printers-option-label">{t('printing.kot')}</span>
        {seg('kotMode', ['auto', 'manual', 'off'], 'kot')}
        {options.kotMode !== 'off' ? (
          <>
            <span className="printers-muted">{t('printing.kotCopies')}</span>
            {copies('kotCopies', KOT_COPIES, t('printing.kotCopies'))}
          </>
        ) : null}
        <p className="printers-muted printers-wide">{t(`printing.kot.hint.${options.kotMode}`)}</p>
      </div>
      {options.kotMode !== 'off' ? (
        <div className="printers-option">
          <Switch checked={options.kotOnBillPrinter} onChange={(kotOnBillPrinter) => onChange({ ...options, kotOnBillPrinter })} label={t('printing.onBill')} testId="printing-on-bill" />
          <p className="printers-muted printers-wide">{t('printing.onBill.hint')}</p>
          {options.kotOnBillPrinter && !hasBill ? <p className="printers-warning printers-wide">{t('printing.onBill.noBill')}</p> : null}
        </div>
      ) : null}
      <div className="printers-option">
        <span className="printers-option-label">{t('printing.bill')}</span>
        {seg('billMode', ['always', 'ask', 'never'], 'bill')}
        <p className="printers-muted printers-wide">{t(`printing.bill.hint.${options.billMode}`)}</p>
      </div>
      <div className="printers-option">
        <span className="printers-option-label">{t('printing.receipt')}</span>
        {seg('receiptMode', ['always', 'ask', 'never'], 'receipt')}
        {options.receiptMode !== 'never' ? (
          <>
            <span className="printers-muted">{t('printing.receiptCopies')}</span>
            {copies('receiptCopies', RECEIPT_COPIES, t('printing.receiptCopies'))}
          </>
        ) : null}
        <p className="printers-muted printers-wide">{t(`printing.receipt.hint.${options.receiptMode}`)}</p>
      </div>
      <div className="printers-option">
        <span className="printers-option-label">{t('printing.afterPay')}</span>
        {seg('afterPay', ['order', 'floor'], 'afterPay')}
        <p className="printers-muted printers-wide">{t(`printing.afterPay.hint.${options.afterPay}`)}</p>
      </div>
    </section>
  );
}

function KitchenList({ kitchen, saved, presets, zone }: { kitchen: KitchenPrinters; saved: PrinterConfig[]; presets: PrinterProfile[]; zone: string | null }) {
  const t = useT();
  if (!kitchen.supported || kitchen.printers.length === 0) return null;
  return (
    <section className="printers-kitchen" data-testid="kitchen-printers">
      <h2 className="printers-heading">{t('kitchenPrinters.title')}</h2>
      <p className="printers-muted">{t('kitchenPrinters.subtitle')}</p>
      {kitchen.printers.map((kp) => {
        const usable = serverConfig(kp, saved, presets);
        // The core's word on whether this device prints to it, as its printing road decides.
        const own = kp.setUpHere ?? saved.some((p) => p.name.trim() === kp.name.trim());
        return (
          <div key={kp.id} className={`printers-kitchen-row${kp.addressRefused ? ' printers-card-refused' : ''}`} data-testid={`kitchen-printer-${kp.id}`}>
            <div className="printers-card-head">
              <strong>{pickName(kp.name, kp.nameAr)}</strong>
              <Badge tone="accent">{t(kp.connection === 'device' ? 'kitchenPrinters.source.device' : 'kitchenPrinters.source.server')}</Badge>
              {kitchen.defaultPrinter === kp.id ? <Badge tone="neutral">{t('kitchenPrinters.default')}</Badge> : null}
              <span title={kp.active ? '' : t('kitchenPrinters.inactiveHint')}>
                <Badge tone={kp.active ? 'success' : 'warning'}>{t(kp.active ? 'kitchenPrinters.active' : 'kitchenPrinters.inactive')}</Badge>
              </span>
              <Badge tone="neutral">{t('kitchenPrinters.paper', { paper: t('printers.mm', { n: kp.paper === '58mm' ? 58 : 80 }) })}</Badge>
              <span className="printers-spacer" />
              <Button
                variant="secondary"
                size="sm"
                disabled={!usable}
                testId={`kitchen-printer-${kp.id}-test`}
                onClick={async () => {
                  if (!usable) return;
                  const r = await callOrToast('test_print', { printer: usable });
                  if (r) showPrintResult(r, translate('kitchenPrinters.testDone'), translate('kitchenPrinters.testFailed'));
                }}
              >
                {t('kitchenPrinters.test')}
              </Button>
            </div>
            <p className="printers-muted">
              {kp.connection === 'network' ? (
                <>
                  {t('kitchenPrinters.address')} <bdi dir="ltr">{kp.address ?? ''}</bdi>
                </>
              ) : (
                t(own ? 'kitchenPrinters.addressHere' : 'kitchenPrinters.notSetUpHere')
              )}
              {' · '}
              {kp.lastPrintedAt ? t('kitchenPrinters.lastPrinted', { time: formatTime(kp.lastPrintedAt, zone) }) : t('kitchenPrinters.neverPrinted')}
              {' · '}
              {kp.itemCount + kp.groupCount > 0 ? t('kitchenPrinters.rules', { n: kp.itemCount + kp.groupCount }) : t('kitchenPrinters.noRules')}
            </p>
            {kp.addressRefused ? <p className="printers-error">{t('kitchenPrinters.unsafe')}</p> : null}
          </div>
        );
      })}
    </section>
  );
}

/**
 * Measures, once the page's reads (the printer list, the presets, the kitchen printers) are all
 * in, the time from the last of them to the cards laid out ("printers:render") and to the frame
 * after they were painted ("printers:painted"); the detail gives the number of cards.
 */
function usePaintMarks(readAt: number, cards: number | null) {
  const seen = useRef(0);
  useLayoutEffect(() => {
    if (cards === null || readAt === 0 || readAt === seen.current || typeof performance === 'undefined' || typeof performance.measure !== 'function') return;
    seen.current = readAt;
    const start = Math.max(0, readAt - performance.timeOrigin);
    const detail = { cards };
    performance.measure('printers:render', { start, end: performance.now(), detail });
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() => requestAnimationFrame(() => performance.measure('printers:painted', { start, end: performance.now(), detail })));
  }, [readAt, cards]);
}

export function PrintersTab({ managerName }: { managerName: string | null }) {
  const t = useT();
  const qc = useQueryClient();
  const outlet = useOutlet();
  const hub = useHubStatus().data;
  const savedOptions = usePrintOptions();
  const saved = useQuery({ queryKey: queryKeys.printerSettings, queryFn: () => callCommand('printer_settings', {}) });
  const presets = useQuery({ queryKey: ['printer_presets'], queryFn: () => callCommand('printer_presets', {}), staleTime: freshness.never });
  const kitchen = useQuery({ queryKey: queryKeys.kitchenPrinters, queryFn: () => callCommand('kitchen_printers', {}), staleTime: freshness.kitchenPrinters });
  const [edited, setEdited] = useState<PrinterDraft[] | null>(null);
  const [options, setOptions] = useState<PrintOptions | null>(null);
  const [saving, setSaving] = useState(false);
  const next = useRef(0);
  const settings = outlet.snapshot.settings ?? {};
  const stations = useMemo(() => printingStations((outlet.snapshot.stations ?? []) as Station[], printsWithKds(settings)), [outlet.snapshot.stations, settings]);
  const { names, unnamed } = useMemo(() => kitchenNames(stations), [stations]);
  const kitchenList = kitchen.data?.printers ?? [];
  const derived = useMemo(
    () => (saved.data && presets.data && presets.data.length > 0 ? buildDrafts(saved.data, names, kitchenList, presets.data, routesKitchenTickets(kitchen.data)) : null),
    [saved.data, presets.data, names, kitchenList, kitchen.data],
  );
  const drafts = edited ?? derived;
  const anyInstalled = (drafts ?? []).some((d) => d.connection === 'installed');
  const queues = useQuery({ queryKey: ['installed_printers'], queryFn: () => callCommand('installed_printers', {}), staleTime: 30_000, enabled: anyInstalled });
  usePaintMarks(Math.max(saved.dataUpdatedAt, presets.dataUpdatedAt, kitchen.dataUpdatedAt), drafts && presets.data && saved.data ? drafts.length : null);
  if (!drafts || !presets.data || !saved.data) {
    return (
      <div className="gate-spinner" data-testid="printers-pending">
        <Spinner size={28} />
      </div>
    );
  }
  const list = presets.data;
  const opts = options ?? savedOptions;
  const savedList = saved.data;
  const reads = drafts.map(readDraft);
  const problems = listProblems(drafts);
  const blocked = reads.some((r) => r.problems.length > 0) || problems.length > 0 || !copiesValid(opts);
  const dirty = edited !== null || options !== null;
  const bill = billPrinterName(drafts, kitchenList, savedList, list);
  const coveredByBill = opts.kotOnBillPrinter && bill !== null;
  const usable = [...configsToSave(drafts, kitchenList, savedList, list), ...kitchenList.map((k) => (drafts.some((d) => d.name.trim() === k.name.trim()) ? null : serverConfig(k, savedList, list))).filter((c): c is PrinterConfig => c !== null)];
  const line = hubDownLine(names, usable, hub?.role === 'hub', coveredByBill);
  // The stations whose tickets print on the kitchen printers named above.
  const onPaper = stations.filter((s) => (s.printer_name ?? '').trim() !== '').map(stationName).join(', ');
  const edit = (f: (ds: PrinterDraft[]) => PrinterDraft[]) => setEdited(f(drafts));
  const routedTo = (d: PrinterDraft) => {
    // A kitchen card not set up here (and not the outlet's own network printer) leaves its tickets to the bill printer.
    if (opts.kotMode === 'off' || (d.station && !isSetUp(d) && !serverPrinterOf(d, kitchenList) && coveredByBill)) return [];
    const own = stations.filter((s) => (s.printer_name ?? '').trim() === d.name.trim() && d.name.trim() !== '');
    if (!(d.receipt && opts.kotOnBillPrinter)) return own;
    const setUpNames = new Set(drafts.filter((x) => isSetUp(x) || serverPrinterOf(x, kitchenList)).map((x) => x.name.trim()));
    return [...own, ...stations.filter((s) => !own.includes(s) && !setUpNames.has((s.printer_name ?? '').trim()))];
  };
  const save = async () => {
    setSaving(true);
    try {
      let savedPrinters = false;
      if (edited !== null) {
        const answer = await callOrToast('save_printer_settings', { printers: configsToSave(drafts, kitchenList, savedList, list) });
        if (!answer) return;
        qc.setQueryData(queryKeys.printerSettings, answer);
        void qc.invalidateQueries({ queryKey: queryKeys.snapshot });
        void qc.invalidateQueries({ queryKey: queryKeys.printers });
        setEdited(null);
        savedPrinters = true;
      }
      if (options !== null) {
        const answer = await callOrToast('save_print_options', { options });
        if (!answer) return;
        qc.setQueryData(queryKeys.printOptions, answer);
        void qc.invalidateQueries({ queryKey: queryKeys.printers });
        setOptions(null);
      }
      if (savedPrinters || options !== null) toast(translate('printers.saved'), { tone: 'success' });
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="printers-page" data-testid="printers-page">
      <header className="printers-header">
        <div>
          <h1 className="printers-title">{t('printers.title')}</h1>
          <p className="printers-muted">{t('printers.subtitle')}</p>
          {managerName ? <p className="printers-muted" data-testid="settings-opened-by">{t('settings.manager.by', { name: managerName })}</p> : null}
        </div>
        <span className="printers-spacer" />
        {dirty ? <Badge tone="warning" testId="printers-unsaved">{t('printers.unsaved')}</Badge> : null}
        {hub?.role === 'terminal' ? (
          <Button
            variant="ghost"
            testId="printers-copy-hub"
            onClick={async () => {
              const answer = await callOrToast('copy_hub_printers', {});
              if (!answer) return;
              qc.setQueryData(queryKeys.printerSettings, answer);
              void qc.invalidateQueries({ queryKey: queryKeys.snapshot });
              void qc.invalidateQueries({ queryKey: queryKeys.printers });
              setEdited(null);
              toast(translate('printers.copied'), { tone: 'success' });
            }}
          >
            {t('printers.copyHub')}
          </Button>
        ) : null}
        <Button variant="secondary" testId="printers-add" onClick={() => edit((ds) => [...ds, newDraft(ds, list, `n:${next.current++}`, (n) => translate('printers.newName', { n }))])}>
          {t('printers.add')}
        </Button>
        <Button variant="primary" disabled={!dirty || blocked || saving} busy={saving} onClick={() => void save()} testId="printers-save">
          {t('printers.save')}
        </Button>
      </header>
      <section className="printers-hubdown" data-testid="printers-hub-down" data-kind={line.kind}>
        <h2 className="printers-heading">{t('printers.hubDown.title')}</h2>
        <p className={line.kind === 'missing' ? 'printers-warning' : 'printers-muted'}>
          {line.kind === 'missing' ? t('printers.hubDown.missing', { names: line.names.join(', ') }) : line.kind === 'ok' ? t('printers.hubDown.ok', { n: line.n, stations: onPaper }) : t(`printers.hubDown.${line.kind}`)}
        </p>
      </section>
      {kitchen.data ? <KitchenList kitchen={kitchen.data} saved={savedList} presets={list} zone={outlet.timeZone} /> : null}
      <OptionsSection options={opts} onChange={setOptions} hasBill={bill !== null} />
      {!copiesValid(opts) ? <p className="printers-error">{t('printing.problem.copies', { kot: KOT_COPIES, receipt: RECEIPT_COPIES })}</p> : null}
      {unnamed.length > 0 && !coveredByBill ? <p className="printers-warning" data-testid="printers-unnamed">{t('printers.unnamedStations', { stations: unnamed.map(stationName).join(', ') })}</p> : null}
      {problems.length > 0 ? (
        <ul className="printers-problems" data-testid="printers-list-problems">
          {problems.map((p) => (
            <li key={p}>{t(`printers.problem.${p}`)}</li>
          ))}
        </ul>
      ) : null}
      {drafts.map((d, i) => {
        const kp = kitchenList.find((k) => k.name.trim() === d.name.trim()) ?? null;
        const server = kp && kp.connection === 'network' ? serverConfig(kp, savedList, list) : null;
        return (
          <PrinterCard
            key={d.key}
            draft={d}
            index={i}
            routed={routedTo(d)}
            billsHere={d.receipt}
            kitchen={kp}
            serverUsable={server}
            state={cardState(d, kitchenList, savedList, list, bill, opts.kotOnBillPrinter)}
            presets={list}
            queues={queues.data ?? null}
            onQueues={() => void queues.refetch()}
            onChange={(nd) => edit((ds) => ds.map((x) => (x.key === d.key ? nd : x)))}
            onReceipt={(on) => edit((ds) => setReceipt(ds, d.key, on))}
            onRemove={() => edit((ds) => ds.filter((x) => x.key !== d.key))}
          />
        );
      })}
    </div>
  );
}
