// The chart above a report tab's table, drawn with plain elements: bars whose lengths the rules
// worked out in minor units, or one share bar of the whole with the lines under it. Every bar
// carries its label and amount as text; in Arabic the bars grow from the right (logical sides).
import { useOutlet } from '../../shared/frame/reads';
import { cssPercent, type Chart } from './reportRules';

const TONES = ['indigo', 'rose', 'sky', 'slate', 'teal', 'amber'] as const;

export function ReportChart({ chart, testId }: { chart: Chart; testId: string }) {
  const money = useOutlet().money;
  if (chart.kind === 'bars') {
    return (
      <figure className="reports-chart" data-testid={testId} data-kind="bars">
        {chart.bars.map((b, i) => (
          <div key={i} className="reports-bar-row" data-testid={`${testId}-bar`} data-amount={b.amount} data-length={b.length}>
            <span className="reports-bar-label">{b.label}</span>
            <span className="reports-bar-track">
              <span className="reports-bar" style={{ width: cssPercent(b.length) }} />
            </span>
            <span className="reports-bar-amount reports-num">
              <bdi dir="ltr">{money.amount(b.amount)}</bdi>
            </span>
            {b.marks.length > 0 ? (
              <span className="reports-bar-marks" data-testid={`${testId}-marks`}>
                {b.marks.join(' · ')}
              </span>
            ) : null}
          </div>
        ))}
      </figure>
    );
  }
  return (
    <figure className="reports-chart" data-testid={testId} data-kind="shares">
      <div className="reports-shares">
        {chart.shares.map((s, i) =>
          s.width > 0 ? (
            <span key={i} className={`reports-share tone-${TONES[i % TONES.length]}`} style={{ flexGrow: s.width }} data-testid={`${testId}-share`} data-width={s.width} title={`${s.label} ${s.share} %`} />
          ) : null,
        )}
      </div>
      <div className="reports-share-lines">
        {chart.shares.map((s, i) => (
          <div key={i} className="reports-share-line" data-testid={`${testId}-line`} data-amount={s.amount} data-share={s.share}>
            <span className={`reports-dot tone-${TONES[i % TONES.length]}`} />
            <span className="reports-bar-label">{s.label}</span>
            <span className="reports-num">
              <bdi dir="ltr">{`${s.share} %`}</bdi>
            </span>
            <span className="reports-num">
              <bdi dir="ltr">{money.amount(s.amount)}</bdi>
            </span>
          </div>
        ))}
        {chart.side.map((s, i) => (
          <div key={`side-${i}`} className="reports-share-line reports-side" data-testid={`${testId}-side`} data-amount={s.amount}>
            <span className="reports-bar-label">{s.label}</span>
            <span className="reports-num">
              <bdi dir="ltr">{money.amount(s.amount)}</bdi>
            </span>
          </div>
        ))}
      </div>
    </figure>
  );
}
