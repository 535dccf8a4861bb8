import { printsWithKds, settingFlag, stationPrintsTickets } from './flags';

describe('the switches as the core reads them', () => {
  it.each([
    [true, false, true], [false, true, false], [1, false, true], [0, true, false], [2.5, false, true],
    ['1', false, true], ['true', false, true], ['True', false, true], ['yes', false, true], [' 1 ', false, true],
    ['0', true, false], ['no', true, false], ['', true, false],
    [undefined, true, true], [undefined, false, false], [null, true, true], [{}, false, false], [[], true, true],
  ])('%j with the default %j is %j', (value, fallback, want) => {
    expect(settingFlag(value, fallback)).toBe(want);
  });

  it('prints with the kitchen displays unless the settings turn it off', () => {
    expect(printsWithKds({})).toBe(true);
    expect(printsWithKds(null)).toBe(true);
    expect(printsWithKds({ kot_print_with_kds: 0 })).toBe(false);
    expect(printsWithKds({ kot_print_with_kds: false })).toBe(false);
  });

  it('lets a station print its tickets as the core does', () => {
    const hot = { name: 'Hot Kitchen', printer_name: 'Hot Kitchen printer' };
    expect(stationPrintsTickets(hot, false)).toBe(true);
    expect(stationPrintsTickets({ ...hot, print_kot: 0 }, true)).toBe(false);
    expect(stationPrintsTickets({ ...hot, kds: 1 }, false)).toBe(false);
    expect(stationPrintsTickets({ ...hot, kds: 1 }, true)).toBe(true);
    expect(stationPrintsTickets({ ...hot, kds: 1, print_kot: '1' }, printsWithKds({}))).toBe(true);
  });
});
