// The shared screen components: import them from here.
import './ui.css';

export { Avatar, type AvatarSize } from './Avatar';
export { avatarInitials, avatarTone, type AvatarTone } from './avatar';
export { Badge, LineStatusBadge, SourceBadge, TableStateBadge, type BadgeTone, type LineStatus, type TableState } from './Badge';
export { EmptyState, FingerprintGroups, LtrText, Logo, Notice, type NoticeTone } from './blocks';
export { Button, Kbd, Spinner, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { Dialog, type DialogProps } from './Dialog';
export { Field, Segmented, Switch, type SegmentedOption } from './form';
export { useBusy, useKeys, useLongPress, useNow, type LongPress, type PressPoint } from './hooks';
export { QrImage } from './QrImage';
export { Toaster } from './Toaster';
export { dismissToast, toast, updateToast, type ToastAction, type ToastOptions, type ToastTone } from './toast';
export { LanguageToggle, ThemeToggle } from './toggles';
export * as icons from './icons';
