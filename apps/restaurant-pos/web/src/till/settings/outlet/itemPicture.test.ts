import { describe, expect, it } from 'vitest';
import { pictureBlock, pictureInput, picturePrefixAllowed, pictureTypeAllowed, readsPicture } from './itemPicture';

describe('the picture block', () => {
  const facts = { itemCode: 'KUNAFA', role: 'hub', online: true, serverReachable: true, pinKept: true };
  it.each([
    [{ itemCode: null }, 'saveFirst'],
    [{ itemCode: null, role: 'terminal' }, 'saveFirst'],
    [{ role: 'terminal' }, 'mainTill'],
    [{ role: 'terminal', online: false }, 'mainTill'],
    [{ online: false }, 'offline'],
    [{ serverReachable: false }, 'offline'],
    [{ serverReachable: false, pinKept: false }, 'offline'],
    [{ pinKept: false }, 'needsPin'],
    [{ pinKept: undefined, online: undefined }, 'ready'],
    [{ role: 'standalone' }, 'ready'],
  ])('%j gives %j', (patch, block) => {
    expect(pictureBlock({ ...facts, ...patch })).toBe(block);
  });

  it('reads the picture only when it can be changed', () => {
    expect(['saveFirst', 'mainTill', 'offline', 'needsPin', 'ready'].filter((b) => readsPicture(b as never))).toEqual(['ready']);
  });
});

describe('picture files', () => {
  it.each([
    ['image/png', true], ['image/jpeg', true], ['image/gif', false], ['image/webp', false], ['', false], ['image/svg+xml', false],
  ])('type %j allowed: %j', (type, allowed) => {
    expect(pictureTypeAllowed(type)).toBe(allowed);
  });

  it.each([
    ['a PNG', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0], true],
    ['a JPEG', [0xff, 0xd8, 0xff, 0xe0], true],
    ['a GIF', [0x47, 0x49, 0x46, 0x38, 0x39, 0x61], false],
    ['a PNG cut short', [0x89, 0x50, 0x4e, 0x47], false],
    ['two JPEG bytes', [0xff, 0xd8], false],
    ['nothing', [], false],
  ])('%s by its first bytes: allowed %j', (_, bytes, allowed) => {
    expect(picturePrefixAllowed(new Uint8Array(bytes as number[]))).toBe(allowed);
  });

  it('names the file after the item; removing sends no data', () => {
    expect(pictureInput('KUNAFA', 'AAAA')).toEqual({ itemCode: 'KUNAFA', fileName: 'KUNAFA.jpg', data: 'AAAA' });
    expect(pictureInput('KUNAFA', null)).toEqual({ itemCode: 'KUNAFA', fileName: 'KUNAFA.jpg', data: null });
  });
});
