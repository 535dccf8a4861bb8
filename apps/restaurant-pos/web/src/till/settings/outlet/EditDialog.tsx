// The outlet editor's form dialog: its title, Cancel and Save, and the save's
// error line above the fields.
import type { ReactNode } from 'react';
import { useT } from '../../../shared/i18n';
import { Button, Dialog } from '../../../shared/ui';

export function EditDialog({
  title,
  name,
  onClose,
  onSave,
  saving,
  error,
  subtitle,
  className,
  children,
}: {
  title: string;
  subtitle?: string;
  className?: string;
  /** Names the test ids: "<name>-form", "<name>-save", "<name>-form-error". */
  name: string;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
  error: string | null;
  children: ReactNode;
}) {
  const t = useT();
  return (
    <Dialog
      title={title}
      subtitle={subtitle}
      className={className}
      onClose={onClose}
      closeOnBackdrop={false}
      testId={`${name}-form`}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
          <Button onClick={onSave} disabled={saving} testId={`${name}-save`}>{t('common.save')}</Button>
        </>
      }
    >
      {error ? <p className="field-error" role="alert" data-testid={`${name}-form-error`}>{error}</p> : null}
      {children}
    </Dialog>
  );
}
