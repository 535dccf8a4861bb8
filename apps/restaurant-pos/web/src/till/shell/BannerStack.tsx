// Drawing the frame's banners: tone, title, detail and the banner's one button.
import { useNavigate } from 'react-router';
import { useT } from '../../shared/i18n';
import { Button } from '../../shared/ui';
import type { BannerView, Text } from './banners';

export function useText(): (text: Text) => string {
  const t = useT();
  return (text) => t(text.key, text.params);
}

export function Banner({ banner, onRun }: { banner: BannerView; onRun?: (run: NonNullable<BannerView['action']>['run']) => void }) {
  const text = useText();
  const navigate = useNavigate();
  const action = banner.action;
  return (
    <div className={`banner banner-${banner.tone}`} role="status" data-testid={`banner-${banner.id}`}>
      <div className="banner-body">
        <span className="banner-title">{text(banner.title)}</span>
        {banner.detail ? <span className="banner-detail" title={text(banner.detail)}>{text(banner.detail)}</span> : null}
      </div>
      {action ? (
        <Button
          size="sm"
          variant={banner.tone === 'danger' ? 'inverse' : 'secondary'}
          onClick={() => (action.to ? navigate(action.to) : onRun?.(action.run))}
          testId={`banner-${banner.id}-action`}
        >
          {text(action.label)}
        </Button>
      ) : null}
    </div>
  );
}
