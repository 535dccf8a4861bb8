// The set-up screens' texts for a failed step. Pure apart from the dictionary.
import { errorText, translateCoreMessage } from '../../shared/frame/coreMessages';
import type { UiError } from '../../shared/frame/uiError';
import { translate } from '../../shared/i18n';

/** Why signing in to the site failed: a known core sentence, else by code, else the message. */
export function setupErrorText(error: Pick<UiError, 'code' | 'message'>): string {
  const known = translateCoreMessage(error.message);
  if (known !== null) return known;
  switch (error.code) {
    case 'permission':
      return translate('setup.error.manySites');
    case 'auth':
      return translate('setup.error.wrongLogin');
    case 'offline':
      return translate('setup.error.unreachable');
    default:
      return error.message;
  }
}

/** Why the search of the network for the hub failed: a known core sentence, else that it failed. */
export function searchFailureText(error: Pick<UiError, 'message'>): string {
  return translateCoreMessage(error.message) ?? translate('pair.find.searchFailed');
}

/** The title and text of a failed hub probe or pairing. */
export function pairingErrorText(error: Pick<UiError, 'code' | 'message'>): { title: string; text: string } {
  const title = translate(`error.${error.code}`);
  if (error.code === 'pairing_code') return { title, text: translate('pair.err.code') };
  if (error.code === 'offline') return { title, text: translate('pair.err.offline') };
  return { title, text: errorText(error) };
}
