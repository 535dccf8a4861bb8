// The bill print flow of the floor, the table orders dialog and the bill screen: the print
// option `billMode` decides whether to ask first ("ask"), print ("always") or only mark the
// order billed ("never"); the reply's order goes into the cached list and the outcome is shown.
import type { QueryClient } from '@tanstack/react-query';
import type { ArgsOf, BillRequestInput, PrintBillResult } from '../../shared/contract';
import { callOrToast } from '../../shared/frame/commands';
import { upsertOrder } from '../../shared/frame/reads';
import type { OrderRecord, PrintOptions } from '../../shared/frame/types';
import { showPrintResult, type PrintOutcome } from '../../shared/helpers/printResult';
import { translate } from '../../shared/i18n';
import { toast } from '../../shared/ui';
import { ask } from '../shell/BillPrintQuestion';

/** The whole-order bill request. */
export function wholeOrderBill(orderLocalId: string): BillRequestInput {
  return { orderLocalId, split: { mode: 'none' }, serviceCharge: true, tips: {} };
}

export type PrintBillReply = PrintBillResult;
/** The print action's dictionary key. */
export function billActionKey(billMode: PrintOptions['billMode']): string {
  return billMode === 'never' ? 'bill.markBilled' : 'bill.print';
}

/**
 * Prints (or marks billed) the bill of `request`; null when cancelled or refused. `question`
 * stands for the bill-print question (tests pass their own).
 */
export async function printBill(
  qc: QueryClient,
  billMode: PrintOptions['billMode'],
  request: BillRequestInput,
  question: () => Promise<boolean | null> = ask,
): Promise<PrintBillReply | null> {
  const args: ArgsOf<'print_bill'> = { request };
  if (billMode === 'ask') {
    const answer = await question();
    if (answer === null) return null;
    args.print = answer;
  }
  const reply = await callOrToast('print_bill', args);
  if (reply === null) return null;
  if (reply.order) upsertOrder(qc, reply.order);
  if (reply.print) showPrintResult(reply.print, translate('bill.printed'), translate('bill.printFailed'));
  else toast(translate('bill.billedOnly'), { tone: 'success' });
  return reply;
}
