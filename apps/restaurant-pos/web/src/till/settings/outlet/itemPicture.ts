// The item picture block's rules: whether a picture can be added here and now, which file a
// manager may choose, and the request that stores or removes a picture. Pure functions.

/** A picture is shrunk to this longest side and byte count before it is sent. */
export const PICTURE_SIDE = 800;
export const PICTURE_BYTES = 307200;
export const PICTURE_TYPES = ['image/png', 'image/jpeg'] as const;

export type PictureBlock =
  /** A new item: pictures come once it is saved. */
  | 'saveFirst'
  /** A till paired with a hub: pictures are added on the main till. */
  | 'mainTill'
  /** The server cannot be reached: the picture waits, the rest of the item saves. */
  | 'offline'
  /** Available, but no manager's PIN is held for the server. */
  | 'needsPin'
  /** Available with a manager's PIN held. */
  | 'ready';

export interface PictureFacts {
  itemCode: string | null;
  /** The till's role from the hub status ("terminal" is a till paired with a hub). */
  role: string | undefined;
  /** `AdminAccess.online`; undefined until read. */
  online: boolean | undefined;
  /** The hub status's `serverReachable`; undefined until read. */
  serverReachable: boolean | undefined;
  /** `AdminAccess.pinKept`; undefined until read. */
  pinKept: boolean | undefined;
}

/** What the picture block offers, in the order its conditions are asked. */
export function pictureBlock(f: PictureFacts): PictureBlock {
  if (!f.itemCode) return 'saveFirst';
  if (f.role === 'terminal') return 'mainTill';
  if (f.online === false || f.serverReachable === false) return 'offline';
  return f.pinKept === false ? 'needsPin' : 'ready';
}

/** Whether the item's picture is read from the server (available, and a PIN not known to be missing). */
export function readsPicture(block: PictureBlock): boolean {
  return block === 'ready';
}

/** A chosen file's type is a PNG or JPEG picture. */
export function pictureTypeAllowed(type: string): boolean {
  return (PICTURE_TYPES as readonly string[]).includes(type);
}

/**
 * Whether a file's first bytes begin a PNG or a JPEG picture. A file's type comes from its name,
 * so a GIF named ".png" says "image/png": its bytes say what it is.
 */
export function picturePrefixAllowed(head: Uint8Array): boolean {
  const starts = (sig: number[]) => head.length >= sig.length && sig.every((b, i) => head[i] === b);
  return starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) || starts([0xff, 0xd8, 0xff]);
}

/** admin_save_item_image's input: the shrunk JPEG's Base64, or null to remove the picture. */
export function pictureInput(itemCode: string, base64: string | null): { itemCode: string; fileName: string; data: string | null } {
  return { itemCode, fileName: `${itemCode}.jpg`, data: base64 };
}
