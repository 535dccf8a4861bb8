import { describe, expect, it } from 'vitest';
import { FIRST_ROWS, OVERSCAN, visibleRange, WINDOW_FROM } from './windowRows';

describe('visibleRange', () => {
  // count, view top, view height, row height -> first, end
  const cases: [string, number, number, number, number, number, number][] = [
    ['a short list is drawn whole', WINDOW_FROM, 5000, 600, 60, 0, WINDOW_FROM],
    ['nothing measured yet: a first screenful', 2000, 0, 0, 0, 0, FIRST_ROWS],
    ['no height of the view: a first screenful', 2000, 0, 0, 60, 0, FIRST_ROWS],
    ['at the top', 2000, 0, 600, 60, 0, 10 + OVERSCAN],
    ['the body still below the view top', 2000, -300, 600, 60, 0, 5 + OVERSCAN],
    ['the body entirely below the view: the margin only', 2000, -900, 600, 60, 0, OVERSCAN],
    ['in the middle, margins both sides', 2000, 60_000, 600, 60, 1000 - OVERSCAN, 1010 + OVERSCAN],
    ['part of a row at each edge', 2000, 60_030, 600, 60, 1000 - OVERSCAN, 1011 + OVERSCAN],
    ['at the end', 2000, 119_400, 600, 60, 1990 - OVERSCAN, 2000],
    ['scrolled beyond the end (a shrunk list): its last rows', 200, 119_400, 600, 60, 200 - OVERSCAN, 200],
  ];
  it.each(cases)('%s', (_, count, top, height, row, first, end) => {
    expect(visibleRange(count, top, height, row)).toEqual({ first, end });
  });
});
