import { describe, expect, it } from 'vitest';
import { countdown, formatAsOf, formatBusinessDate, formatShortDate, formatTime, formatWeekday, localDate } from './dates';

describe('dates', () => {
  it.each([
    ['2025-03-07', 'mm-dd-yyyy', '03-07-2025'],
    ['2025-03-07', 'dd.mm.yyyy', '07.03.2025'],
    ['2025-03-07', 'dd-mm', '07/03/2025'],
    ['2025-03-07', null, '07/03/2025'],
    ['07/03/2025', 'dd-mm-yyyy', '07/03/2025'],
  ])('formatBusinessDate(%s, %j) = %s', (date, fmt, want) => {
    expect(formatBusinessDate(date, fmt)).toBe(want);
  });

  it('shows hours and minutes in the zone, falling back for an unknown zone', () => {
    const at = '2025-03-07T21:05:00Z';
    expect(formatTime(at, 'Asia/Muscat')).toBe('01:05');
    expect(formatTime(at, 'UTC')).toBe('21:05');
    expect(formatTime(at, 'Not/AZone')).toBe(formatTime(at, null));
    expect(formatTime('garbage', 'UTC')).toBe('');
  });

  it('says when figures stand: the time alone on the day in the zone, else with the date', () => {
    // 00:57 on 31 December in Riyadh is still 30 December in UTC.
    const now = '2026-12-30T21:57:00Z';
    expect(formatAsOf('2026-12-30T21:55:09Z', 'Asia/Riyadh', 'en', now)).toBe('00:55');
    expect(formatAsOf('2026-12-30T20:55:09Z', 'Asia/Riyadh', 'en', now)).toBe('30 Dec 23:55');
    expect(formatAsOf('2026-01-05T07:08:09Z', 'Asia/Riyadh', 'en', now)).toBe('05 Jan 10:08');
    expect(formatAsOf('2025-01-05T07:08:09Z', 'Asia/Riyadh', 'en', now)).toBe('05 Jan 2025 10:08');
    expect(formatAsOf('2026-01-05T07:08:09Z', 'Asia/Riyadh', 'ar', now)).toMatch(/05.*10:08$/);
    expect(formatAsOf('garbage', 'Asia/Riyadh', 'en', now)).toBe('');
  });

  it('shows the year only outside the current year and leaves unreadable dates alone', () => {
    const now = Date.UTC(2025, 5, 1);
    expect(formatShortDate('2025-03-07', 'en', now)).toBe('07 Mar');
    expect(formatShortDate('2024-03-07', 'en', now)).toBe('07 Mar 2024');
    expect(formatShortDate('2025-02-30', 'en', now)).toBe('2025-02-30');
    expect(formatShortDate('soon', 'en', now)).toBe('soon');
    expect(formatShortDate('2025-03-07', 'ar', now)).toMatch(/07/);
  });

  it('shows the weekday with Latin digits in Arabic', () => {
    const at = '2025-03-07T10:00:00Z';
    expect(formatWeekday(at, 'UTC', 'en')).toBe('Fri 07 Mar');
    expect(formatWeekday(at, 'UTC', 'ar')).toMatch(/07/);
  });

  it('gives the local date and a countdown that stops at zero', () => {
    expect(localDate(new Date(2025, 0, 9, 23, 59))).toBe('2025-01-09');
    expect(countdown(125_000, 0)).toBe('2:05');
    expect(countdown(59_999, 0)).toBe('0:59');
    expect(countdown(0, 10_000)).toBe('0:00');
  });
});
