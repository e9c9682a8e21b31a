import { useEffect, useState, type ComponentType } from 'react';
import { Circle, type LucideProps } from 'lucide-react';
import { knownIcons } from './knownIcons';

type IconSet = Record<string, unknown>;
let loaded: IconSet | null = null;
let loading: Promise<IconSet> | null = null;

// The icon set is large, so it loads on its own after the first page.
function loadIcons(): Promise<IconSet> {
  loading ??= import('lucide-react').then((m) => {
    loaded = m as unknown as IconSet;
    return loaded;
  });
  return loading;
}

function pick(set: IconSet | null, name: string | null | undefined): ComponentType<LucideProps> | null {
  if (!set || !name) return null;
  const c = set[name];
  // Icons are forwardRef objects; anything else under that name is not an icon.
  return c && (typeof c === 'object' || typeof c === 'function') && name !== 'icons' && name !== 'createLucideIcon'
    ? (c as ComponentType<LucideProps>)
    : null;
}

// A menu's icon by its lucide name; an unknown name shows a neutral circle.
export function MenuIcon({ name, size = 18 }: { name: string | null | undefined; size?: number }) {
  const known = name ? knownIcons[name] : undefined;
  const [set, setSet] = useState<IconSet | null>(loaded);
  useEffect(() => {
    if (!known && !set && name) loadIcons().then(setSet, () => undefined);
  }, [known, set, name]);
  const Icon = known ?? pick(set, name) ?? Circle;
  return <Icon size={size} aria-hidden />;
}
