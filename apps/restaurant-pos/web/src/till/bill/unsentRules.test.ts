import { afterEach, describe, expect, it } from 'vitest';
import { demoSnapshot, demoStaff } from '../../shared/demo/data';
import { readScenario } from '../../shared/demo/scenario';
import { outletOf } from '../../shared/frame/reads';
import { itemName } from '../../shared/helpers/names';
import { setLanguage, translate } from '../../shared/i18n';
import { listJoin } from '../order/announce';
import { addedSince, dishesText, isNotSentRefusal, unsentDishes, unsentIds, type UnsentLineLike } from './unsentRules';

const outlet = outletOf(demoSnapshot(readScenario('unlocked'), demoStaff(4)));

const sent: UnsentLineLike = { line_id: 'L1', item_code: 'GRILLED-HAMMOUR', item_name: 'Grilled Hammour', qty: '1', status: 'sent' };
const water: UnsentLineLike = { line_id: 'L4', item_code: 'WATER', item_name: 'Water', qty: '1.000', status: 'new' };
const limeMint: UnsentLineLike = { line_id: 'L9', item_code: 'LIME-MINT', item_name: 'Lime Mint', qty: '2', status: 'new' };
const cancelled: UnsentLineLike = { line_id: 'L5', item_code: 'UMM-ALI', qty: '1', status: 'cancelled' };

describe('the dishes not sent to the kitchen', () => {
  it.each<[string, UnsentLineLike[], string[], string[]]>([
    ['every dish sent', [sent], [], []],
    ['the lime mint added on another screen', [sent, limeMint], [], ['L9']],
    ['the water unsent when the dialog opened, the lime mint added since', [sent, water, limeMint], ['L4'], ['L9']],
    ['both unsent when the dialog opened', [sent, water, limeMint], ['L4', 'L9'], []],
    ['a dish taken off the kitchen is not unsent', [cancelled, limeMint], [], ['L9']],
    ['no lines', [], [], []],
  ])('%s', (_, lines, atOpen, added) => {
    const order = { lines };
    expect(addedSince(order, new Set(atOpen)).map((d) => d.lineId)).toEqual(added);
    expect(unsentIds(order)).toEqual(lines.filter((l) => l.status === 'new').map((l) => l.line_id));
  });

  it('reads a whole quantity without its places', () => {
    expect(unsentDishes({ lines: [water, limeMint] }).map((d) => d.qty)).toEqual(['1', '2']);
    expect(unsentDishes({ lines: 'x' })).toEqual([]);
  });
});

describe('the words of a dish not sent', () => {
  afterEach(() => setLanguage('en'));

  const words = (dishes: UnsentLineLike[]) =>
    dishesText(unsentDishes({ lines: dishes }), (d) => itemName(outlet.itemsByCode, d.itemCode, d.itemName), (name, qty) => translate('unsent.dish', { name, qty }), listJoin);

  // Arabic isolates each value it puts in a sentence.
  const iso = (v: string) => `\u2068${v}\u2069`;
  const lime = iso(`${iso('ليمون نعناع')} ×${iso('2')}`);
  const limeWater = iso(`${iso('ليمون نعناع')} ×${iso('2')}، ${iso('ماء')} ×${iso('1')}`);

  it.each<['en' | 'ar', UnsentLineLike[], string, string]>([
    ['en', [limeMint], 'unsent.added', 'Lime Mint ×2 added on another screen: not sent to the kitchen.'],
    ['en', [limeMint, water], 'unsent.added', 'Lime Mint ×2, Water ×1 added on another screen: not sent to the kitchen.'],
    ['en', [limeMint], 'unsent.notClosed', 'Paid, not closed: Lime Mint ×2 came in on another screen and has not gone to the kitchen.'],
    ['en', [limeMint], 'unsent.sentClosed', 'Sent to the kitchen: Lime Mint ×2. The order is closed.'],
    ['ar', [limeMint], 'unsent.added', `أُضيف ${lime} على شاشة أخرى ولم يُرسل إلى المطبخ.`],
    ['ar', [limeMint, water], 'unsent.added', `أُضيف ${limeWater} على شاشة أخرى ولم يُرسل إلى المطبخ.`],
    ['ar', [limeMint], 'unsent.notClosed', `دُفع ولم يُغلق: أُضيف ${lime} على شاشة أخرى ولم يصل إلى المطبخ.`],
    ['ar', [limeMint], 'unsent.sentClosed', `أُرسل إلى المطبخ: ${lime}. أُغلق الطلب.`],
  ])('%s: %j with %s', (lang, dishes, key, text) => {
    setLanguage(lang);
    expect(translate(key, { dishes: words(dishes) })).toBe(text);
  });

  it.each<['en' | 'ar', string, string]>([
    ['en', 'unsent.send', 'Send to the kitchen'],
    ['ar', 'unsent.send', 'أرسل إلى المطبخ'],
    ['en', 'unsent.addedNote', 'Complete closes the order with it unsent. Send it now if the guest is to have it.'],
    ['ar', 'unsent.addedNote', 'إتمام الدفع يُغلق الطلب دون إرساله. أرسله الآن إن كان الضيف سيأخذه.'],
  ])('%s: %s', (lang, key, text) => {
    setLanguage(lang);
    expect(translate(key)).toBe(text);
  });
});

describe('the core refusing a close for a dish it did not name', () => {
  it.each<[string, boolean]>([
    ['Conflict: Not sent to the kitchen: Laban x2. Send it, or close the order leaving it unsent', true],
    ['The outlet hub refused: Conflict: Not sent to the kitchen: Laban x2. Send it, or close the order leaving it unsent', true],
    ['Not sent to the kitchen: Laban x2. Send it, or close the order leaving it unsent', true],
    ['Conflict: order O-1 has 1 unpaid item(s); take payment or void them first', false],
    ['A note: Not sent to the kitchenette', false],
  ])('%s', (message, refused) => {
    expect(isNotSentRefusal(message)).toBe(refused);
  });
});
