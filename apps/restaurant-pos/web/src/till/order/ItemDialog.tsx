// The item dialog: a dish's modifier groups with their limits, quantity, seat, course and the
// kitchen note; "Add · {price}" adds the pick once no group has a problem. Started from choices
// already made (`start`, else the groups' defaults); `choicesOnly` asks for the choices alone
// (a guest's QR dish: its quantity, seat, course and note are not staff's to set here).
import { useMemo, useState } from 'react';
import { pickName, useT } from '../../shared/i18n';
import type { MoneyFormat } from '../../shared/helpers/money';
import { add, compare } from '../../shared/helpers/decimal';
import { Badge, Button, Dialog, Field, Segmented, toast, useKeys } from '../../shared/ui';
import {
  COURSES, chosenModifiers, deltaText, groupCountText, pickPrice, selectionProblems, startSelection, tapOption,
  type DishPick, type ModGroup, type Selection, type SelectionProblem,
} from './entryRules';

export interface ItemDialogProps {
  item: { itemCode: string; itemName: string; itemNameAr: string | null; code: string | null; uom: string; rate: string };
  groups: ModGroup[];
  defaultCourse: string | null;
  guests: number;
  money: MoneyFormat;
  start?: Selection;
  choicesOnly?: boolean;
  onAdd: (pick: DishPick) => void;
  onClose: () => void;
}

function problemText(t: ReturnType<typeof useT>, p: SelectionProblem): string {
  const group = pickName(p.group.label, p.group.labelAr);
  return p.kind === 'needs' ? t('mod.needs', { group }) : t('mod.atMost', { group, n: p.n });
}

export function ItemDialog({ item, groups, defaultCourse, guests, money, start, choicesOnly = false, onAdd, onClose }: ItemDialogProps) {
  const t = useT();
  const [selection, setSelection] = useState<Selection>(() => start ?? startSelection(groups));
  const [qty, setQty] = useState('1');
  const [seat, setSeat] = useState<string>('shared');
  const [course, setCourse] = useState<string>(defaultCourse ?? '');
  const [note, setNote] = useState('');
  const problems = useMemo(() => selectionProblems(groups, selection), [groups, selection]);
  const modifiers = chosenModifiers(groups, selection);
  const price = pickPrice(item.rate, modifiers, qty);
  const name = pickName(item.itemName, item.itemNameAr);

  const tap = (g: ModGroup, id: string) => {
    const answer = tapOption(selection, g, id);
    if (answer.refused) {
      toast(t('mod.maxReached', { n: answer.refused.n, group: pickName(g.label, g.labelAr) }), { tone: 'info', testId: 'mod-max-toast' });
      return;
    }
    setSelection(answer.selection);
  };

  const submit = () => {
    if (problems.length > 0) return;
    onAdd({
      itemCode: item.itemCode, itemName: item.itemName, uom: item.uom, rate: item.rate, qty, modifiers,
      notes: note.trim() === '' ? null : note.trim(), seat: seat === 'shared' ? null : Number(seat), course: course === '' ? null : course,
    });
  };

  useKeys({
    Enter: (e) => {
      if (e.target instanceof HTMLTextAreaElement) return;
      submit();
    },
  });

  const seats = [{ value: 'shared', label: t('common.shared'), testId: 'item-seat-shared' }];
  for (let s = 1; s <= Math.max(1, guests); s++) seats.push({ value: String(s), label: String(s), testId: `item-seat-${s}` });

  return (
    <Dialog
      title={item.code ? `${name} #${item.code}` : name}
      onClose={onClose}
      testId="item-dialog"
      className="item-dialog"
      footer={
        <>
          {problems[0] ? (
            <span className="item-problem" data-testid="item-problem">
              {problemText(t, problems[0])}
            </span>
          ) : null}
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" size="lg" disabled={problems.length > 0} onClick={submit} testId="item-add">
            {choicesOnly ? t('mod.keepChoices') : t('mod.addPrice', { price: money.format(price) })}
          </Button>
        </>
      }
    >
      {groups.map((g) => {
        const chosen = selection[g.name] ?? [];
        const count = groupCountText(g);
        const enough = chosen.length >= g.min;
        const chip = [t(g.required ? 'common.required' : 'common.optional'), count ? t(count.key, count.params) : null].filter(Boolean).join(' · ');
        return (
          <fieldset key={g.name} className="mod-group" data-testid={`mod-group-${g.name}`}>
            <legend className="mod-head">
              <span className="mod-name">{pickName(g.label, g.labelAr)}</span>
              <Badge tone={g.required ? (enough ? 'success' : 'danger') : 'neutral'} testId={`mod-chip-${g.name}`}>
                {g.required && enough ? '✓ ' : ''}
                {chip}
              </Badge>
              {g.max > 1 ? (
                <span className="mod-count" data-testid={`mod-count-${g.name}`}>
                  {chosen.length}/{g.max}
                </span>
              ) : null}
            </legend>
            <div className="mod-options" role={g.max === 1 ? 'radiogroup' : 'group'} aria-label={pickName(g.label, g.labelAr)}>
              {g.options.map((o) => {
                const on = chosen.includes(o.id);
                return (
                  <button
                    key={o.id}
                    type="button"
                    role={g.max === 1 ? 'radio' : 'checkbox'}
                    aria-checked={on}
                    className={`mod-option${on ? ' mod-option-on' : ''}${g.max === 1 ? ' mod-radio' : ''}`}
                    onClick={() => tap(g, o.id)}
                    data-testid={`mod-option-${o.id}`}
                  >
                    <span>{pickName(o.name, o.nameAr)}</span>
                    {deltaText(o.priceDelta, money.amount) !== null ? <span className="mod-delta">{deltaText(o.priceDelta, money.amount)}</span> : null}
                  </button>
                );
              })}
            </div>
          </fieldset>
        );
      })}
      {choicesOnly ? null : (
        <>
          <div className="item-row">
            <Field label={t('mod.qty')}>
              <div className="item-stepper">
                <Button label="−" disabled={compare(qty, '1') <= 0} onClick={() => setQty(add(qty, '-1'))} testId="item-qty-minus">
                  −
                </Button>
                <span className="item-qty" data-testid="item-qty">
                  {qty}
                </span>
                <Button label="+" onClick={() => setQty(add(qty, '1'))} testId="item-qty-plus">
                  +
                </Button>
              </div>
            </Field>
            <Field label={t('mod.seat')}>
              <Segmented value={seat} options={seats} onChange={setSeat} label={t('mod.seat')} size="sm" />
            </Field>
          </div>
          <Field label={t('mod.course')}>
            <Segmented
              value={course}
              options={COURSES.map((c) => ({ value: c as string, label: t(`course.${c}`), testId: `item-course-${c}` }))}
              onChange={setCourse}
              label={t('mod.course')}
              size="sm"
            />
          </Field>
          <Field label={t('mod.note')}>
            <textarea rows={2} value={note} placeholder={t('mod.notePh')} onChange={(e) => setNote(e.target.value)} data-testid="item-note" maxLength={500} />
          </Field>
        </>
      )}
    </Dialog>
  );
}
