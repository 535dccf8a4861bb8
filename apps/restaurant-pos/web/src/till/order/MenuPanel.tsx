// The menu band: "All" and the item groups down the side, the search field and the dish tiles.
import { memo, useMemo, type RefObject } from 'react';
import type { ItemImage } from '../../shared/frame/reads';
import type { MenuItem } from '../../shared/frame/types';
import type { MoneyFormat } from '../../shared/helpers/money';
import { pickName, useLang, useT } from '../../shared/i18n';
import { groupHue, matchesSearch, type MenuGroup } from './entryRules';

export interface MenuPanelProps {
  items: MenuItem[];
  groups: MenuGroup[];
  group: string | null;
  onGroup: (g: string | null) => void;
  search: string;
  onSearch: (s: string) => void;
  onPick: (item: MenuItem) => void;
  onEscape: () => void;
  withModifiers: ReadonlySet<string>;
  images: ReadonlyMap<string, ItemImage>;
  money: MoneyFormat;
  canPick: boolean;
  searchRef: RefObject<HTMLInputElement | null>;
}

const Tile = memo(function Tile({ item, image, mods, money, onPick, disabled }: { item: MenuItem; image: ItemImage | undefined; mods: boolean; money: MoneyFormat; onPick: (i: MenuItem) => void; disabled: boolean }) {
  const t = useT();
  const lang = useLang();
  const other = lang === 'ar' ? item.itemName : item.itemNameAr;
  const off = item.soldOut || item.rate === null;
  return (
    <button
      type="button"
      className={`dish-tile${off ? ' dish-off' : ''}`}
      style={{ ['--stripe' as string]: `hsl(${groupHue(item.itemGroup)} 60% 55%)` }}
      disabled={disabled || off}
      onClick={() => onPick(item)}
      data-testid={`dish-${item.itemCode}`}
    >
      {image ? <img className={`dish-picture dish-${image.kind === 'cutout' ? 'cutout' : 'photo'}`} src={image.dataUrl} alt="" onError={(e) => e.currentTarget.remove()} /> : null}
      <span className="dish-name">{pickName(item.itemName, item.itemNameAr)}</span>
      {other && other !== pickName(item.itemName, item.itemNameAr) ? <span className="dish-other">{other}</span> : null}
      <span className="dish-foot">
        <span className="dish-price">{item.soldOut ? t('order.soldOut') : item.rate === null ? t('order.noPrice') : money.format(item.rate)}</span>
        {mods ? <span className="dish-mods" aria-hidden="true">+</span> : null}
        {item.code ? <span className="dish-code">{item.code}</span> : null}
      </span>
    </button>
  );
});

export function MenuPanel({ items, groups, group, onGroup, search, onSearch, onPick, onEscape, withModifiers, images, money, canPick, searchRef }: MenuPanelProps) {
  const t = useT();
  const shown = useMemo(
    () => (search.trim() !== '' ? items.filter((i) => matchesSearch(i, search)) : group ? items.filter((i) => i.itemGroup === group) : items),
    [items, group, search],
  );
  const pictures = items.some((i) => images.has(i.itemCode));
  return (
    <section className="menu-band" data-testid="menu">
      <nav className="menu-groups" aria-label={t('nav.orders')}>
        {[{ name: null as string | null, label: t('common.all') }, ...groups.map((g) => ({ name: g.name as string | null, label: pickName(g.name, g.itemGroupNameAr) }))].map((g) => (
          <button
            key={g.name ?? '*'}
            type="button"
            className={`menu-group${group === g.name && search === '' ? ' menu-group-on' : ''}`}
            aria-pressed={group === g.name}
            onClick={() => {
              onGroup(g.name);
              onSearch('');
            }}
            data-testid={`menu-group-${g.name ?? 'all'}`}
          >
            {g.label}
          </button>
        ))}
      </nav>
      <div className="menu-main">
        <div className="menu-search">
          <input
            ref={searchRef}
            type="search"
            className="order-input"
            value={search}
            placeholder={t('order.search')}
            aria-label={t('order.search')}
            onChange={(e) => onSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                const first = shown.find((i) => !i.soldOut && i.rate !== null);
                if (first && canPick) onPick(first);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                if (search !== '') onSearch('');
                else onEscape();
              }
            }}
            data-testid="menu-search"
          />
          {search !== '' ? (
            <button type="button" className="menu-clear" aria-label={t('common.close')} onClick={() => onSearch('')} data-testid="menu-search-clear">
              ×
            </button>
          ) : null}
        </div>
        <div className={`dish-grid${pictures ? ' dish-grid-pictures' : ''}`} data-testid="dish-grid">
          {shown.map((i) => (
            <Tile key={i.itemCode} item={i} image={images.get(i.itemCode)} mods={withModifiers.has(i.itemCode)} money={money} onPick={onPick} disabled={!canPick} />
          ))}
        </div>
      </div>
    </section>
  );
}
