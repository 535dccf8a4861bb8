import { describe, expect, it } from 'vitest';
import { ERROR_CODES, UiError, normaliseError } from './uiError';

describe('normaliseError', () => {
  it("knows the core's 22 codes and the shell's own", () => {
    expect(new Set(ERROR_CODES).size).toBe(23);
    expect(normaliseError({ code: 'no_access', message: 'the till answered 401' }).code).toBe('no_access');
  });

  it.each([
    ['an error object', { code: 'locked', message: 'The till is locked' }, 'locked', 'The till is locked'],
    ['an unknown code', { code: 'weird', message: 'The printer is out of paper' }, 'internal', 'The printer is out of paper'],
    ['no code at all', { message: 'Something went wrong' }, 'internal', 'Something went wrong'],
    ['a message that is not text', { code: 'auth', message: 5 }, 'internal', '[object Object]'],
    ['JSON text of an error', '{"code":"offline","message":"Not reachable"}', 'offline', 'Not reachable'],
    ['JSON text with an unknown code', '{"code":"nope","message":"Not now"}', 'internal', 'Not now'],
    ['JSON text without a message', '{"code":"nope"}', 'internal', '{"code":"nope"}'],
    ['plain text', 'boom', 'internal', 'boom'],
    ['JSON that is not an object', '42', 'internal', '42'],
    ['an exception', new TypeError('bad thing'), 'internal', 'bad thing'],
    ['a number', 7, 'internal', '7'],
    ['null', null, 'internal', 'null'],
    ['undefined', undefined, 'internal', 'undefined'],
  ])('%s', (_label, value, code, message) => {
    const e = normaliseError(value);
    expect(e).toBeInstanceOf(UiError);
    expect([e.code, e.message]).toEqual([code, message]);
  });

  it('keeps a UiError as it is and survives values without a text form', () => {
    const e = new UiError('conflict', 'changed');
    expect(normaliseError(e)).toBe(e);
    expect(normaliseError(Object.create(null)).code).toBe('internal');
  });
});
