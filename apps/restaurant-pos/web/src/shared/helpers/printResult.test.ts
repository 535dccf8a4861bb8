import { beforeEach, describe, expect, it } from 'vitest';
import { toastStore } from '../ui/toast';
import { showPrintResult } from './printResult';

beforeEach(() => toastStore.set([]));

describe('showPrintResult', () => {
  it.each([
    [{ ok: true, unconfirmed: true, printer: 'Bar' }, { tone: 'warning', title: 'Sent to the printer — printing not confirmed', detail: 'Bar · Check the printer; Reprint only if nothing came out.', duration: 12_000 }],
    [{ ok: true, printer: 'Bar' }, { tone: 'success', title: 'Bill printed', detail: 'Bar' }],
    [{ ok: false, problem: 'Paper out' }, { tone: 'error', title: 'Bill not printed', detail: 'Paper out' }],
  ])('%j', (result, want) => {
    showPrintResult(result, 'Bill printed', 'Bill not printed');
    expect(toastStore.get()).toHaveLength(1);
    expect(toastStore.get()[0]).toMatchObject(want);
  });

  it('fills the problem into a title that names it', () => {
    showPrintResult({ ok: false, problem: 'no answer' }, 'Cancel slip printed', 'Cancel slip not printed: {problem}');
    expect(toastStore.get()[0]).toMatchObject({ tone: 'error', title: 'Cancel slip not printed: no answer' });
    expect(toastStore.get()[0]?.detail).toBeUndefined();
  });
});
