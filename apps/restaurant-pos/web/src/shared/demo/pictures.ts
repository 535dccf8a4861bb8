// The demo's menu pictures: the drawn ones of the seeded dishes, replaced or removed by the
// outlet editor's picture saves. A save checks the picture as the core does (Base64, 1 MB at
// most, a PNG or JPEG by its first bytes), keeps it as its own thumbnail (the picture itself up
// to 512 KiB, else a small PNG) and raises the item's picture version so the menu reads the
// pictures again.
import type { ItemImage } from '../contract';
import { demoItemImages } from './menu';
import type { DemoState } from './state';

export const MAX_PICTURE = 1_048_576;
export const MAX_THUMBNAIL = 524_288;

/** A 1 x 1 grey PNG: the thumbnail of a picture too big to be its own. */
const SMALL_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==';

interface Kept {
  dataUrl: string;
  image: string;
  kind: string;
}

/** Per demo: an item code's picture saved (or null when removed) over the seeded ones. */
const saved = new WeakMap<DemoState, Map<string, Kept | null>>();

function savedOf(state: DemoState): Map<string, Kept | null> {
  let m = saved.get(state);
  if (!m) {
    m = new Map();
    saved.set(state, m);
  }
  return m;
}

/** The pictures kept on the demo till, as item_images answers them. */
export function demoPictures(state: DemoState): ItemImage[] {
  const over = savedOf(state);
  const version = (itemCode: string) => state.snapshot.items.find((i) => i.itemCode === itemCode)?.imageVersion ?? '1';
  const out = demoItemImages(state.scenario).filter((i) => !over.has(i.itemCode));
  for (const [itemCode, kept] of over) if (kept) out.push({ itemCode, dataUrl: kept.dataUrl, kind: kept.kind });
  return out.map((i) => ({ itemCode: i.itemCode, version: version(i.itemCode), dataUrl: i.dataUrl, kind: i.kind }));
}

/** One item's picture as admin_item_image answers it. */
export function demoPicture(state: DemoState, itemCode: string): { itemCode: string; image: string | null; dataUrl: string | null } {
  const over = savedOf(state);
  if (over.has(itemCode)) {
    const kept = over.get(itemCode) ?? null;
    return { itemCode, image: kept?.image ?? null, dataUrl: kept?.dataUrl ?? null };
  }
  const seeded = demoItemImages(state.scenario).find((i) => i.itemCode === itemCode);
  return { itemCode, image: seeded ? `/files/${itemCode}.svg` : null, dataUrl: seeded?.dataUrl ?? null };
}

/** The bytes of a strict Base64 text, or null. */
export function strictBase64(text: string): Uint8Array | null {
  if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  try {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

/** "image/png" or "image/jpeg" by the picture's first bytes, else null. */
export function pictureMime(bytes: Uint8Array): 'image/png' | 'image/jpeg' | null {
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length >= 8 && png.every((b, i) => bytes[i] === b)) return 'image/png';
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  return null;
}

/**
 * The refusal of a picture's data, in the core's order (size before type), or null when it may
 * be stored. A blank text removes the picture and is never refused.
 */
export function pictureRefusal(data: string): string | null {
  if (data === '') return null;
  if (data.length > Math.floor((MAX_PICTURE + 2) / 3) * 4) return 'The picture is too big (1 MB at most)';
  const bytes = strictBase64(data);
  if (!bytes) return 'The picture could not be read';
  if (bytes.length > MAX_PICTURE) return 'The picture is too big (1 MB at most)';
  if (!pictureMime(bytes)) return 'Choose a PNG or JPEG picture';
  return null;
}

/** Keeps (or, with a blank text, removes) an item's picture; answers as admin_save_item_image. */
export function keepPicture(state: DemoState, itemCode: string, data: string): { itemCode: string; image: string | null; dataUrl: string | null } {
  const over = savedOf(state);
  const item = state.snapshot.items.find((i) => i.itemCode === itemCode);
  const version = String(Number(item?.imageVersion ?? 0) + 1);
  if (data === '') {
    over.set(itemCode, null);
  } else {
    const bytes = strictBase64(data) ?? new Uint8Array();
    const mime = pictureMime(bytes) ?? 'image/jpeg';
    const thumb = bytes.length <= MAX_THUMBNAIL ? `data:${mime};base64,${data}` : `data:image/png;base64,${SMALL_PNG}`;
    const ext = mime === 'image/png' ? 'png' : 'jpg';
    over.set(itemCode, { dataUrl: thumb, image: `/files/${itemCode}-${version}.${ext}`, kind: 'photo' });
  }
  state.snapshot.items = state.snapshot.items.map((i) => (i.itemCode === itemCode ? { ...i, imageVersion: data === '' ? null : version } : i));
  state.outletVersion += 1;
  return demoPicture(state, itemCode);
}
