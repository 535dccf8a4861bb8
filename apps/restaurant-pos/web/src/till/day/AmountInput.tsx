// The decimal input of the day screens: left to right in either language, the amount "0" as
// its placeholder, the decimal keyboard.
import type { MoneyFormat } from '../../shared/helpers/money';

export interface AmountInputProps {
  money: MoneyFormat;
  value: string;
  onChange: (text: string) => void;
  invalid?: boolean;
  label?: string;
  testId: string;
}

export function AmountInput({ money, value, onChange, invalid = false, label, testId }: AmountInputProps) {
  return (
    <input
      className="day-cash-input"
      type="text"
      inputMode="decimal"
      dir="ltr"
      autoComplete="off"
      placeholder={money.amount('0')}
      aria-label={label}
      aria-invalid={invalid ? true : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      data-testid={testId}
    />
  );
}
