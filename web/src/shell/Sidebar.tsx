import { NavLink, ScrollArea, Skeleton, Text } from '@mantine/core';
import { useLocation, useNavigate } from 'react-router-dom';
import { MenuIcon } from './MenuIcon';
import { currentMenuId, type MenuNode } from './menuTree';
import { useMenus } from './useMenus';

function Item({ node, current, onNavigate }: { node: MenuNode; current: string | null; onNavigate: (p: string) => void }) {
  const hasChildren = node.children.length > 0;
  const containsCurrent = (n: MenuNode): boolean => n.menu_id === current || n.children.some(containsCurrent);
  return (
    <NavLink
      label={node.menu_name}
      leftSection={<MenuIcon name={node.icon} />}
      active={node.menu_id === current}
      defaultOpened={hasChildren && containsCurrent(node)}
      childrenOffset={20}
      data-menu-id={node.menu_id}
      href={hasChildren ? undefined : (node.path ?? undefined)}
      onClick={(e) => {
        if (!hasChildren && node.path) {
          e.preventDefault();
          onNavigate(node.path);
        }
      }}
    >
      {hasChildren
        ? node.children.map((c) => <Item key={c.menu_id} node={c} current={current} onNavigate={onNavigate} />)
        : undefined}
    </NavLink>
  );
}

export function Sidebar({ onNavigate }: { onNavigate?: () => void }) {
  const menus = useMenus();
  const location = useLocation();
  const navigate = useNavigate();
  if (menus.isLoading) return <Skeleton height={300} />;
  if (menus.isError) return <Text c="red">{(menus.error as Error).message}</Text>;
  const tree = menus.data ?? [];
  const current = currentMenuId(tree, location.pathname);
  const go = (p: string) => {
    navigate(p);
    onNavigate?.();
  };
  return (
    <ScrollArea h="100%" component="nav" aria-label="Menu utama" data-testid="sidebar">
      {tree.map((n) => (
        <Item key={n.menu_id} node={n} current={current} onNavigate={go} />
      ))}
      {tree.length === 0 && <Text c="dimmed" size="sm">Tidak ada menu untuk peran Anda.</Text>}
    </ScrollArea>
  );
}
