// A QR code picture: the value encoded with error correction level M and a quiet zone of four
// modules, black squares on white, scaled to the size with crisp edges. The value is kept on
// the element (data-value) for tests.
import { useMemo } from 'react';
import { encode } from 'uqr';

export const QR_QUIET_ZONE = 4;

/** The modules of the code, quiet zone included: rows of true for black. */
export function qrModules(value: string): boolean[][] {
  return encode(value, { ecc: 'M', boostEcc: false, border: QR_QUIET_ZONE }).data;
}

/** One SVG path drawing every black module as a unit square. */
export function qrPath(modules: readonly (readonly boolean[])[]): string {
  const parts: string[] = [];
  modules.forEach((row, y) => {
    row.forEach((black, x) => {
      if (black) parts.push(`M${x} ${y}h1v1h-1z`);
    });
  });
  return parts.join('');
}

export function QrImage({ value, size = 184, label, testId }: { value: string; size?: number; label: string; testId?: string }) {
  const modules = useMemo(() => qrModules(value), [value]);
  const n = modules.length;
  return (
    <svg
      className="qr"
      role="img"
      aria-label={label}
      width={size}
      height={size}
      viewBox={`0 0 ${n} ${n}`}
      shapeRendering="crispEdges"
      data-value={value}
      data-testid={testId}
    >
      <rect width={n} height={n} fill="#ffffff" />
      <path d={qrPath(modules)} fill="#000000" />
    </svg>
  );
}
