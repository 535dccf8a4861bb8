// Calling commands from screens. `callCommand` rejects with a `UiError`; `callOrToast`
// shows the failure as an error toast instead (and offers the hold override when another
// till holds the order) and resolves to null.
import { translate } from '../i18n';
import { backend } from './backend';
import type { AnswerOf, ArgsParam, CommandName } from '../contract';
import type { Args } from './backendTypes';
import { errorText, errorTitleKey, isHeldMessage, pinFailureText } from './coreMessages';
import { toast } from '../ui/toast';
import { openHoldOverride } from './overlays';
import { normaliseError, type UiError } from './uiError';

export async function callCommand<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
  try {
    return await backend().call(name, ...args);
  } catch (e) {
    throw normaliseError(e);
  }
}

function field(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function nonBlank(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

/** The order a refusal of `name` can be about, or null. */
export function holdOrderOf(name: string, args: Args): string | null {
  switch (name) {
    case 'print_bill':
    case 'reserve_bill_part':
      return nonBlank(field(args.request, 'orderLocalId'));
    case 'settle_bill':
      return nonBlank(field(field(args.input, 'request'), 'orderLocalId'));
    case 'order_close':
      return nonBlank(field(args.payload, 'local_id'));
    case 'order_transfer':
      return nonBlank(field(args.payload, 'merge_into')) ? nonBlank(field(args.payload, 'local_id')) : null;
    case 'order_void': {
      const lines = field(args.payload, 'line_ids');
      const whole = lines === undefined || lines === null || (Array.isArray(lines) && lines.length === 0);
      return whole ? nonBlank(field(args.payload, 'local_id')) : null;
    }
    default:
      return null;
  }
}

/** Shows `error` as the error toast. */
export function toastError(error: UiError): void {
  toast(translate(errorTitleKey(error)), { tone: 'error', detail: errorText(error) });
}

export async function callOrToast<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N> | null> {
  try {
    return await callCommand(name, ...args);
  } catch (e) {
    const error = normaliseError(e);
    toastError(error);
    const orderLocalId = holdOrderOf(name, (args[0] ?? {}) as Args);
    if (orderLocalId !== null && isHeldMessage(error.message)) {
      openHoldOverride({ orderLocalId, message: error.message });
    }
    return null;
  }
}

/** The early PIN check for `user`: the core's answer, or the text of its refusal. */
export function pinCheckFor(user: string): (pin: string) => Promise<boolean | string> {
  return async (pin: string) => {
    try {
      return await callCommand('pin_check', { user, pin });
    } catch (e) {
      return pinFailureText(normaliseError(e));
    }
  };
}
