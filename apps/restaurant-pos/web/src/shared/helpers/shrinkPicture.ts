// Picture shrinking, shared by the expense photos and the menu pictures: a data URL or a live
// video frame made into a JPEG of at most a longest side and a byte limit. `shrinkLoop` is the
// rule over any encoder (pure, tested); `shrinkPicture` runs it on a canvas in the page.
export const SHRINK_QUALITIES = [0.85, 0.75, 0.65, 0.55, 0.45] as const;
export const SHRINK_FLOOR = 200;

/** Bytes a Base64 text stands for: three quarters of its length, less one per closing "=". */
export function base64Bytes(text: string): number {
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.floor((text.length * 3) / 4) - pad;
}

/** The picture's size with its longer side at most `longest` (never enlarged; at least 1 px). */
export function fitSize(width: number, height: number, longest: number): { width: number; height: number } {
  const scale = Math.min(1, longest / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface Encoded {
  base64: string;
  width: number;
  height: number;
}

/**
 * The shrinking loop over an encoder (`encode(width, height, quality)` gives the JPEG's Base64):
 * the first quality within `limit` bytes; at a longest side of 200 or less the first encoding
 * whatever its size; otherwise the longest side becomes three quarters of itself and the loop
 * repeats.
 */
export function shrinkLoop(width: number, height: number, encode: (w: number, h: number, quality: number) => string, longest = 800, limit = 307200): Encoded & { quality: number; tried: number[] } {
  const tried: number[] = [];
  let side = longest;
  for (;;) {
    const size = fitSize(width, height, side);
    tried.push(Math.max(size.width, size.height));
    let first: Encoded | null = null;
    for (const quality of SHRINK_QUALITIES) {
      const base64 = encode(size.width, size.height, quality);
      if (first === null) first = { base64, ...size };
      if (base64Bytes(base64) <= limit) return { base64, ...size, quality, tried };
      if (side <= SHRINK_FLOOR) return { ...first, quality: SHRINK_QUALITIES[0], tried };
    }
    side = Math.round((side * 3) / 4);
  }
}


export interface ShrunkPicture {
  base64: string;
  dataUrl: string;
  bytes: number;
  width: number;
  height: number;
}

function loadImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => (img.naturalWidth > 0 && img.naturalHeight > 0 ? resolve(img) : reject(new Error('not an image')));
    img.onerror = () => reject(new Error('not an image'));
    img.src = dataUrl;
  });
}

/** A data URL (loaded first; "not an image" when it cannot be) or a video frame as a small JPEG. */
export async function shrinkPicture(source: string | HTMLVideoElement, longest = 800, limit = 307200): Promise<ShrunkPicture> {
  const picture = typeof source === 'string' ? await loadImage(source) : source;
  const width = picture instanceof HTMLImageElement ? picture.naturalWidth : picture.videoWidth;
  const height = picture instanceof HTMLImageElement ? picture.naturalHeight : picture.videoHeight;
  if (!(width > 0 && height > 0)) throw new Error('not an image');
  const canvas = document.createElement('canvas');
  const encode = (w: number, h: number, quality: number): string => {
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) throw new Error('not an image');
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, w, h);
    g.drawImage(picture, 0, 0, w, h);
    const url = canvas.toDataURL('image/jpeg', quality);
    const comma = url.indexOf(',');
    if (!url.startsWith('data:image/jpeg') || comma < 0) throw new Error('not an image');
    return url.slice(comma + 1);
  };
  const done = shrinkLoop(width, height, encode, longest, limit);
  return { base64: done.base64, dataUrl: `data:image/jpeg;base64,${done.base64}`, bytes: base64Bytes(done.base64), width: done.width, height: done.height };
}
