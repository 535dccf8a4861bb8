// The delivery board's driver choice: which of the outlet's drivers an order may be given, and how
// each is named. Drivers come as the server sends them (`name`, `employee_name`, `active`).
import { isOn } from '../../shared/helpers/checkField';

export interface DriverOption {
  /** The driver's `name`, sent with `delivery_driver`. */
  value: string;
  /** The employee's name, else the driver's `name`. */
  label: string;
  /** An inactive driver still on the order: shown so the choice reads true, never chosen anew. */
  disabled: boolean;
}

/** Whether a driver counts as active: its `active` check field (absent: not active). */
export function driverActive(driver: Record<string, unknown>): boolean {
  return isOn(driver.active);
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The choices after "No driver": the active drivers, and the order's own driver, disabled, when it is not active. */
export function driverOptions(drivers: readonly Record<string, unknown>[], current: string | null | undefined): DriverOption[] {
  const out: DriverOption[] = [];
  for (const d of drivers) {
    const value = textOf(d.name);
    if (value === '') continue;
    const active = driverActive(d);
    if (!active && value !== current) continue;
    out.push({ value, label: textOf(d.employee_name).trim() || value, disabled: !active });
  }
  return out;
}
