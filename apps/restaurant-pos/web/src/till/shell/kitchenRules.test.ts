import { describe, expect, it } from 'vitest';
import { bannerLead, kitchenPrinterName, kotReason, looksLikeAddress, printerProblem, printerProblemWords, slipReason, type KotReason, type SlipReason } from './kitchenRules';

describe('the reason a slip did not print', () => {
  it.each<[string | null, string | null, string]>([
    ['paper_out', 'connection refused', 'paper_out'],
    ['unsafe_address', null, 'unsafe_address'],
    ['no_answer', null, 'no_answer'],
    ['not_set_up', 'paper', 'not_set_up'],
    ['other', 'timed out', 'other'],
    // No reason: the last error decides, without regard to case.
    [null, 'Printer is out of PAPER', 'paper_out'],
    [null, 'Kitchen printer not set up on this device', 'not_set_up'],
    [null, 'printer NOT CONFIGURED', 'not_set_up'],
    [null, 'no printer for station Grill', 'not_set_up'],
    [null, 'No answer from 192.168.1.40', 'no_answer'],
    [null, 'host not reachable', 'no_answer'],
    [null, 'Network unreachable', 'no_answer'],
    [null, 'time out after 5 s', 'no_answer'],
    [null, 'Timed out', 'no_answer'],
    [null, 'read timeout', 'no_answer'],
    [null, 'Connection refused', 'no_answer'],
    [null, 'printer offline', 'no_answer'],
    [null, 'could not connect', 'no_answer'],
    [null, 'Printer Hot Kitchen printer: the job was not accepted in time', 'no_answer'],
    [null, 'paper jam after connect', 'paper_out'],
    [null, 'cover open', 'other'],
    [null, null, 'other'],
    ['unknown', 'timeout', 'no_answer'],
  ])('reason %s with error %s is %s', (reason, error, want) => {
    expect(kotReason(reason, error)).toBe(want);
  });
});

describe('kitchen printer names', () => {
  it.each<[string, boolean]>([
    ['192.168.1.40', true],
    [' 10.0.0.7 ', true],
    ['fe80::1', true],
    ['kitchen-printer:9100', true],
    ['grill:91', true],
    ['0xA1B2', true],
    ['0x12', false],
    ['epson-tm.local', true],
    ['printer.LAN', true],
    ['Grill', false],
    ['Bar printer 2', false],
    ['Grill: hot side', false],
    ['1.2.3', false],
  ])('%s looks like an address: %s', (name, want) => {
    expect(looksLikeAddress(name)).toBe(want);
  });

  it.each<[string | null, string | null, string, string | null]>([
    ['Grill', 'الشواية', 'ar', 'الشواية'],
    ['Grill', 'الشواية', 'en', 'Grill'],
    ['Grill', '  ', 'ar', 'Grill'],
    ['Grill', null, 'ar', 'Grill'],
    ['  ', null, 'en', null],
    [null, null, 'en', null],
    ['192.168.1.40', null, 'en', null],
    ['192.168.1.40', 'طابعة المطبخ', 'ar', 'طابعة المطبخ'],
    ['epson.local', null, 'ar', null],
  ])('%s (Arabic %s) in %s shows as %s', (name, nameAr, lang, want) => {
    expect(kitchenPrinterName(name, nameAr, lang)).toBe(want);
  });
});

describe('the kitchen banner names the cause its printers have', () => {
  it.each<[SlipReason[], string, boolean]>([
    [['no_answer'], 'kitchenAlert.banner.lead', false],
    // The hub's own printers, not set up on the hub that keeps their slips: never "on this device".
    [['not_set_up_hub'], 'kitchenAlert.banner.leadNotSetUpHub', false],
    [['not_set_up_hub', 'not_set_up_hub'], 'kitchenAlert.banner.leadNotSetUpHub', false],
    [['not_set_up_hub', 'not_set_up'], 'kitchenAlert.banner.leadWaiting', true],
    [['no_answer', 'paper_out', 'other'], 'kitchenAlert.banner.lead', false],
    [['not_set_up'], 'kitchenAlert.banner.leadNotSetUp', false],
    [['not_set_up', 'not_set_up'], 'kitchenAlert.banner.leadNotSetUp', false],
    [['not_set_up', 'no_answer'], 'kitchenAlert.banner.leadWaiting', true],
  ])('reasons %j: %s', (reasons, key, each) => {
    expect(bannerLead(reasons)).toEqual({ key, each });
  });
});

describe('the status bar names a printer once', () => {
  it.each<[string, string | null, string]>([
    ['Cold Kitchen printer', 'Printer Cold Kitchen printer: no answer', 'no answer'],
    ['Cold Kitchen printer', 'Cold Kitchen printer: out of paper', 'out of paper'],
    ['Cold Kitchen printer', 'no answer', 'no answer'],
    ['Drinks Bar printer', 'Printer Cold Kitchen printer: no answer', 'Printer Cold Kitchen printer: no answer'],
    [' Drinks Bar printer ', null, ''],
  ])('%s with %j: %j', (name, problem, want) => {
    expect(printerProblem(name, problem)).toBe(want);
  });
});

// The status bar says a printer's problem in the screen's language: the words of its kind, and
// the core's own words only on an English screen when no kind fits.
describe("a printer's problem in the status bar", () => {
  it.each<[string, string | null, string, ReturnType<typeof printerProblemWords>]>([
    ['Hot Kitchen printer', 'Printer Hot Kitchen printer is not set up on this device', 'ar', { key: 'kitchenAlert.reason.not_set_up' }],
    ['Hot Kitchen printer', 'Printer Hot Kitchen printer is not set up on this device', 'en', { key: 'kitchenAlert.reason.not_set_up' }],
    ['Hot Kitchen printer', 'Printer Hot Kitchen printer: no answer', 'ar', { key: 'kitchenAlert.reason.no_answer' }],
    ['Cold Kitchen printer', 'Printer Cold Kitchen printer: out of paper', 'en', { key: 'kitchenAlert.reason.paper_out' }],
    ['Drinks Bar printer', 'Printer Drinks Bar printer: cover open', 'en', { text: 'cover open' }],
    ['Drinks Bar printer', 'Printer Drinks Bar printer: cover open', 'ar', { key: 'kitchenAlert.reason.other' }],
    ['Drinks Bar printer', null, 'ar', { key: 'kitchenAlert.reason.other' }],
  ])('%s with %j in %s', (name, problem, lang, want) => {
    expect(printerProblemWords(name, problem, lang)).toEqual(want);
  });
});

describe('a slip kept by the outlet hub says where its printer is missing', () => {
  it.each<[string, { reason?: string | null; lastError?: string | null; onHub?: boolean }, SlipReason]>([
    ["this till's slip, its printer not set up here", { reason: 'not_set_up', onHub: false }, 'not_set_up'],
    ["the hub's slip, its printer not set up on the hub", { reason: 'not_set_up', onHub: true }, 'not_set_up_hub'],
    ["the hub's slip, said only in its error", { reason: null, lastError: 'Printer Cold Kitchen printer: not set up on this device', onHub: true }, 'not_set_up_hub'],
    ["the hub's slip, its printer not answering", { reason: 'no_answer', onHub: true }, 'no_answer'],
    ['a slip without the flag', { reason: 'not_set_up' }, 'not_set_up'],
  ])('%s', (_what, slip, want) => {
    expect(slipReason(slip)).toBe(want);
  });
});
