// Showing times and dates the same way on every screen.
// Formatters are cached per locale, time zone and options; an unknown time zone falls back to
// the computer's own zone. Pure apart from the cache; the page is single-threaded.
import { dateLocale, type LangCode } from '../i18n';

export type Instant = Date | string | number;

const formatters = new Map<string, Intl.DateTimeFormat>();

function validZone(zone: string | null | undefined): string | undefined {
  if (!zone) return undefined;
  try {
    new Intl.DateTimeFormat('en-GB', { timeZone: zone });
    return zone;
  } catch {
    return undefined;
  }
}

/** A cached formatter; an unknown time zone gives the computer's zone. */
export function dateFormatter(
  locale: string,
  zone: string | null | undefined,
  options: Intl.DateTimeFormatOptions,
): Intl.DateTimeFormat {
  const timeZone = validZone(zone);
  const key = `${locale}|${timeZone ?? ''}|${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, timeZone ? { ...options, timeZone } : options);
    formatters.set(key, f);
  }
  return f;
}

function toDate(instant: Instant): Date | null {
  const d = instant instanceof Date ? instant : new Date(instant);
  return Number.isNaN(d.getTime()) ? null : d;
}

function part(parts: Intl.DateTimeFormatPart[], type: Intl.DateTimeFormatPartTypes): string {
  return parts.find((p) => p.type === type)?.value ?? '';
}

/** "HH:MM", 24-hour, in `zone`; an unreadable instant gives "". */
export function formatTime(instant: Instant, zone?: string | null): string {
  const d = toDate(instant);
  if (!d) return '';
  const parts = dateFormatter('en-GB', zone, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).formatToParts(d);
  return `${part(parts, 'hour')}:${part(parts, 'minute')}`;
}

/** The date "YYYY-MM-DD" of an instant in `zone`; an unreadable instant gives "". */
function dayIn(d: Date, zone: string | null | undefined): string {
  const parts = dateFormatter('en-GB', zone, { year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(d);
  return `${part(parts, 'year')}-${part(parts, 'month')}-${part(parts, 'day')}`;
}

/**
 * When figures stand ("as of …"): "HH:MM" in `zone` when that is today there, else the short
 * date (`formatShortDate`) and the time, so figures of another day never read as today's.
 * An unreadable instant gives "".
 */
export function formatAsOf(instant: Instant, zone: string | null | undefined, lang: LangCode, now: Instant = Date.now()): string {
  const d = toDate(instant);
  const today = toDate(now);
  if (!d || !today) return '';
  const time = formatTime(d, zone);
  const day = dayIn(d, zone);
  if (day === dayIn(today, zone)) return time;
  return `${formatShortDate(day, lang, today)} ${time}`;
}

/** Whether an instant falls on a day before `now`'s day in `zone` (false when either is unreadable). */
export function beforeToday(instant: Instant, zone: string | null | undefined, now: Instant = Date.now()): boolean {
  const d = toDate(instant);
  const today = toDate(now);
  if (!d || !today) return false;
  return dayIn(d, zone) < dayIn(today, zone);
}

/** Short weekday, two-digit day and short month in the language's date locale. */
export function formatWeekday(instant: Instant, zone: string | null | undefined, lang: LangCode): string {
  const d = toDate(instant);
  if (!d) return '';
  return dateFormatter(dateLocale(lang), zone, { weekday: 'short', day: '2-digit', month: 'short' }).format(d);
}

const BUSINESS_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

function businessDateUtc(date: string): Date | null {
  const m = BUSINESS_DATE.exec(date.trim());
  if (!m) return null;
  const [y, mo, da] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(Date.UTC(y, mo - 1, da));
  if (d.getUTCFullYear() !== y || d.getUTCMonth() !== mo - 1 || d.getUTCDate() !== da) return null;
  return d;
}

/** Two-digit day and short month, with the year only outside the current (UTC) year. */
export function formatShortDate(date: string, lang: LangCode, now: Instant = Date.now()): string {
  const d = businessDateUtc(date);
  const today = toDate(now);
  if (!d || !today) return date;
  const withYear = d.getUTCFullYear() !== today.getUTCFullYear();
  const options: Intl.DateTimeFormatOptions = withYear
    ? { day: '2-digit', month: 'short', year: 'numeric' }
    : { day: '2-digit', month: 'short' };
  return dateFormatter(dateLocale(lang), 'UTC', options).format(d);
}

/** A business date "YYYY-MM-DD" in the profile's date format ("dd/mm/yyyy" when it lacks a token). */
export function formatBusinessDate(date: string, profileFormat?: string | null): string {
  const m = BUSINESS_DATE.exec(date.trim());
  if (!m) return date;
  const fmt = profileFormat ?? '';
  const pattern = fmt.includes('dd') && fmt.includes('mm') && fmt.includes('yyyy') ? fmt : 'dd/mm/yyyy';
  return pattern.replace('yyyy', m[1] as string).replace('mm', m[2] as string).replace('dd', m[3] as string);
}

/** A date or time kept left to right inside Arabic text (digits and dashes alone would turn round). */
export function ltr(text: string): string {
  return `\u2066${text}\u2069`;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Today's date on this computer as "YYYY-MM-DD". */
export function localDate(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

/** Minutes and two-digit seconds until `expiry`, never below "0:00". */
export function countdown(expiry: Instant, now: Instant = Date.now()): string {
  const e = toDate(expiry);
  const n = toDate(now);
  const ms = e && n ? Math.max(0, e.getTime() - n.getTime()) : 0;
  const secs = Math.floor(ms / 1000);
  return `${Math.floor(secs / 60)}:${pad2(secs % 60)}`;
}
