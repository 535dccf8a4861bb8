// A page that lists one text of every dictionary family in the current language, so the
// right-to-left rendering with the embedded Arabic font can be looked at (and screenshotted).
// Open with "?lang=ar" for Arabic.
import { dictionaryFiles, familiesOf } from '../dictionary';
import { startLanguage, translate, type Params } from '../index';

const SAMPLE_TEXT: Record<string, string> = {
  name: 'Sara',
  t: 'T4',
  table: 'T4',
  device: 'Counter 1',
  till: 'Counter 1',
  owner: 'Counter 1',
  amount: '12.500',
  price: '12.500',
  date: '21-12-2026',
  time: '14:30',
};

/** Sample parameters for a text: counts for `n`-like names, short Latin words for the rest. */
export function sampleParams(text: string): Params {
  const params: Record<string, string | number> = {};
  for (const m of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) {
    const name = m[1];
    if (name in SAMPLE_TEXT) params[name] = SAMPLE_TEXT[name];
    else if (/^(n|i|m|used|seats|free|total|secs|online|busy|covers|refused|port|min|max)$/.test(name)) params[name] = 3;
    else params[name] = name.toUpperCase();
  }
  return params;
}

function render(): void {
  const lang = startLanguage();
  const root = document.getElementById('root')!;
  const heading = document.createElement('h1');
  heading.textContent = translate('app.pos');
  const list = document.createElement('ol');
  const families = familiesOf(dictionaryFiles[lang]);
  for (const family of Object.keys(families).sort()) {
    const texts = families[family];
    const bases = Object.keys(texts).filter((k) => !k.includes('#'));
    const key = bases.find((k) => /[\u0600-\u06FF]/.test(texts[k])) ?? bases[0];
    if (!key) continue;
    const row = document.createElement('li');
    row.dataset.family = family;
    row.dataset.key = key;
    const label = document.createElement('span');
    label.className = 'family';
    label.dir = 'ltr';
    label.textContent = family;
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = translate(key, sampleParams(texts[key]));
    row.append(label, text);
    list.append(row);
  }
  root.replaceChildren(heading, list);
  document.body.dataset.ready = 'true';
}

render();
