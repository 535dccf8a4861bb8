// The item form's "Sizes" block: without rows a hint and "Add sizes"; with rows one line per
// size (default choice, names, price, remove) and under it the size's difference from the
// default price on every channel, as size_options answers it while the rows have no problem.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { callCommand } from '../../../shared/frame/commands';
import { useT } from '../../../shared/i18n';
import { Button } from '../../../shared/ui';
import { MAX_SIZES, MIN_SIZES } from './outletChecks';
import { addSize, deltaText, makeDefault, removeSize, type SizesState, sizesInput, startSizes, typeSize } from './itemSizes';

interface SizeOption {
  name: string;
  nameAr: string | null;
  priceDelta: string;
  isDefault: boolean;
}

export function ItemSizes({
  state,
  onChange,
  problem,
  checkedDefault,
}: {
  state: SizesState;
  onChange: (next: SizesState) => void;
  /** The rows' problem text, shown after the first "Save". */
  problem: string | null;
  /** The checked default price when the rows have no problem, else null (no differences are read). */
  checkedDefault: string | null;
}) {
  const t = useT();
  const rows = state.rows;
  const sizes = sizesInput(rows);
  const options = useQuery({
    queryKey: ['size_options', sizes, checkedDefault],
    queryFn: () => callCommand('size_options', { sizes, defaultPrice: checkedDefault ?? '' }),
    enabled: checkedDefault !== null && rows.length >= MIN_SIZES,
    placeholderData: keepPreviousData,
    retry: false,
  });
  if (rows.length === 0) {
    return (
      <section className="item-sizes" data-testid="item-sizes">
        <h3 className="field-label">{t('admin.sizes.title')}</h3>
        <p className="gate-muted">{t('admin.sizes.hint')}</p>
        <Button variant="secondary" onClick={() => onChange({ ...state, rows: startSizes(state.defaultPrice) })} testId="sizes-start">
          {t('admin.sizes.start')}
        </Button>
      </section>
    );
  }
  const deltas = options.data ?? [];
  return (
    <section className="item-sizes" data-testid="item-sizes">
      <h3 className="field-label">{t('admin.sizes.title')}</h3>
      <div className="item-size-head" aria-hidden="true">
        <span>{t('admin.sizes.default')}</span>
        <span>{t('admin.sizes.name')}</span>
        <span>{t('admin.sizes.nameAr')}</span>
        <span>{t('admin.sizes.price')}</span>
        <span />
      </div>
      {rows.map((r, i) => {
        const n = i + 1;
        const delta = deltas[i];
        return (
          <div className="item-size" key={i} data-testid={`size-row-${n}`}>
            <div className="item-size-fields">
              <input
                type="radio"
                name="item-default-size"
                checked={r.isDefault}
                onChange={() => onChange(makeDefault(state, i))}
                aria-label={t('admin.sizes.defaultN', { n })}
                data-testid={`size-default-${n}`}
              />
              <input
                value={r.name}
                placeholder={i === 0 ? t('admin.sizes.placeholder1') : i === 1 ? t('admin.sizes.placeholder2') : ''}
                aria-label={t('admin.sizes.nameN', { n })}
                onChange={(e) => onChange(typeSize(state, i, { name: e.target.value }))}
                data-testid={`size-name-${n}`}
              />
              <input
                dir="rtl"
                value={r.nameAr}
                aria-label={t('admin.sizes.nameArN', { n })}
                onChange={(e) => onChange(typeSize(state, i, { nameAr: e.target.value }))}
                data-testid={`size-name-ar-${n}`}
              />
              <input
                inputMode="decimal"
                value={r.price}
                aria-label={t('admin.sizes.priceN', { n })}
                onChange={(e) => onChange(typeSize(state, i, { price: e.target.value }))}
                data-testid={`size-price-${n}`}
              />
              <Button
                variant="ghost"
                disabled={rows.length <= MIN_SIZES}
                onClick={() => onChange(removeSize(state, i))}
                label={t('admin.sizes.removeN', { n })}
                testId={`size-remove-${n}`}
              >
                ✕
              </Button>
            </div>
            <p className="gate-muted item-size-note" data-testid={`size-note-${n}`}>
              {r.isDefault
                ? t('admin.sizes.defaultSize')
                : delta && !delta.isDefault
                  ? t('admin.sizes.everyChannel', { delta: deltaText(delta.priceDelta) })
                  : null}
            </p>
          </div>
        );
      })}
      {problem ? <p className="field-error" role="alert" data-testid="sizes-problem">{problem}</p> : null}
      <div className="item-size-tools">
        <Button variant="secondary" disabled={rows.length >= MAX_SIZES} onClick={() => onChange({ ...state, rows: addSize(rows) })} testId="sizes-add">
          {t('admin.sizes.add')}
        </Button>
        <Button variant="ghost" onClick={() => onChange({ ...state, rows: [] })} testId="sizes-clear">
          {t('admin.sizes.clear')}
        </Button>
      </div>
    </section>
  );
}
