// Draws the till's placeholder logo (a white "T" on the accent colour) as a 128 x 128 PNG.
// Run once by hand: node scripts/make-logo.mjs src/shared/assets/tavelo.png
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';

const size = 128;
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};
const rows = [];
for (let y = 0; y < size; y++) {
  const row = Buffer.alloc(1 + size * 4);
  for (let x = 0; x < size; x++) {
    const r = 22;
    const inCorner = (cx, cy) => (x - cx) ** 2 + (y - cy) ** 2 > r * r;
    const corner =
      (x < r && y < r && inCorner(r, r)) || (x >= size - r && y < r && inCorner(size - r - 1, r)) ||
      (x < r && y >= size - r && inCorner(r, size - r - 1)) || (x >= size - r && y >= size - r && inCorner(size - r - 1, size - r - 1));
    const bar = y >= 30 && y < 48 && x >= 28 && x < 100;
    const stem = y >= 30 && y < 100 && x >= 55 && x < 73;
    const px = corner ? [0, 0, 0, 0] : bar || stem ? [255, 255, 255, 255] : [13, 110, 93, 255];
    row.set(px, 1 + x * 4);
  }
  rows.push(row);
}
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(size, 0);
ihdr.writeUInt32BE(size, 4);
ihdr.set([8, 6, 0, 0, 0], 8);
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(Buffer.concat(rows), { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(process.argv[2] ?? 'tavelo.png', png);
