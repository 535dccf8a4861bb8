// The language switch (offers the next language, named in its own script) and the theme switch
// (system, light, dark, stored for the next start).
import { nextLanguage, setLanguage, useLang, useT } from '../i18n';
import { themeStore, useTheme, type Theme } from '../frame/storage';
import { GlobeIcon, MoonIcon, SunIcon, SystemThemeIcon } from './icons';

export function LanguageToggle({ compact = false, testId = 'language-toggle' }: { compact?: boolean; testId?: string }) {
  const lang = useLang();
  const next = nextLanguage(lang);
  return (
    <button
      type="button"
      className={`btn btn-ghost btn-sm lang-toggle${compact ? ' lang-toggle-compact' : ''}`}
      data-testid={testId}
      lang={next.code}
      dir={next.dir}
      title={next.name}
      aria-label={compact ? next.name : undefined}
      onClick={() => setLanguage(next.code)}
    >
      {compact ? <GlobeIcon /> : <span className="btn-text">{next.name}</span>}
    </button>
  );
}

const THEME_ICONS: Readonly<Record<Theme, typeof SunIcon>> = { system: SystemThemeIcon, light: SunIcon, dark: MoonIcon };

export function ThemeToggle({ testId = 'theme-toggle' }: { testId?: string }) {
  const t = useT();
  const theme = useTheme();
  const Icon = THEME_ICONS[theme];
  // The tooltip and the name: "Theme", then the current theme's name on the next line.
  const name = `${t('common.theme')}\n${t(`common.theme.${theme}`)}`;
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm theme-toggle"
      data-testid={testId}
      data-theme-choice={theme}
      title={name}
      aria-label={name}
      onClick={() => themeStore.cycle()}
    >
      <Icon />
    </button>
  );
}

