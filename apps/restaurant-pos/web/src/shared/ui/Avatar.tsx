// A round badge with a person's or a place's initials, coloured by a hash of the name. It
// accompanies the name written beside it, so it is hidden from assistive technology.
import { avatarInitials, avatarTone } from './avatar';

export type AvatarSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl';

export function Avatar({ name, size = 'md' }: { name: string; size?: AvatarSize }) {
  return (
    <span className={`avatar avatar-${size} avatar-${avatarTone(name)}`} aria-hidden="true" data-name={name}>
      {avatarInitials(name)}
    </span>
  );
}
