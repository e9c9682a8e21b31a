import { Card, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { Link, useLocation } from 'react-router-dom';
import type { MenuNode } from './menuTree';
import { MenuIcon } from './MenuIcon';
import { usePageTitle } from './usePageTitle';
import { useMenus } from './useMenus';

function find(nodes: MenuNode[], path: string): MenuNode | null {
  for (const n of nodes) {
    if (n.path === path && n.children.length) return n;
    const c = find(n.children, path);
    if (c) return c;
  }
  return null;
}

export interface ExtraLink {
  path: string;
  title: string;
  icon: string;
}

// The page of a menu that has sub-menus: its children (and any extra pages) as cards.
export function MenuGroup({ extra = [] }: { extra?: ExtraLink[] }) {
  const title = usePageTitle();
  const { pathname } = useLocation();
  const menus = useMenus();
  const node = find(menus.data ?? [], pathname);
  const links: ExtraLink[] = [
    ...(node?.children ?? []).map((c) => ({ path: c.path ?? '', title: c.menu_name, icon: c.icon ?? '' })),
    ...extra,
  ].filter((l, i, all) => all.findIndex((x) => x.path === l.path) === i);
  return (
    <Stack>
      <Title order={2}>{node?.menu_name ?? title}</Title>
      <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }}>
        {links.map((l) => (
          <Card key={l.path + l.title} withBorder component={Link} to={l.path} padding="md">
            <MenuIcon name={l.icon} size={22} />
            <Text fw={600} mt="xs">{l.title}</Text>
          </Card>
        ))}
      </SimpleGrid>
      {links.length === 0 && <Text c="dimmed">Tidak ada sub-menu.</Text>}
    </Stack>
  );
}

export default function MenuGroupPage() {
  return <MenuGroup />;
}
