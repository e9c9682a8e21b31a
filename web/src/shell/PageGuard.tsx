import { Alert, Anchor, Loader, Stack, Text, Title } from '@mantine/core';
import type { ReactNode } from 'react';
import { Link, Navigate } from 'react-router-dom';
import { isAdmin, getSession } from '../auth/session';
import { usePageAccess } from './useMenus';

// A page typed outside the role's menus is refused here as the server refuses
// its routes, naming the menus that open it. A role without Home lands on its
// first page instead. The administrator opens every page.
export function PageGuard({ path, children }: { path: string; children: ReactNode }) {
  const admin = isAdmin(getSession());
  const access = usePageAccess(path);
  if (admin) return <>{children}</>;
  if (access.isPending) return <Loader />;
  // Menus that cannot be read leave the decision to the server.
  const a = access.data;
  if (a && !a.allowed) {
    if (path === '/app' && a.landing) return <Navigate to={a.landing} replace />;
    const message = a.granting.length ? `Akses ditolak: butuh menu ${a.granting.join(' atau ')}` : 'Akses ditolak';
    return (
      <Stack data-testid="access-denied">
        <Title order={2}>Akses ditolak</Title>
        <Alert color="red">
          <Text size="sm" data-testid="access-denied-message">{message}</Text>
          {a.landing ? (
            <Text size="sm" mt="xs">
              Peran Anda tidak memiliki menu ini. <Anchor component={Link} to={a.landing}>Ke halaman awal</Anchor>
            </Text>
          ) : (
            <Text size="sm" mt="xs">Peran Anda belum diberi menu. Minta administrator memberi menu pada peran Anda.</Text>
          )}
        </Alert>
      </Stack>
    );
  }
  return <>{children}</>;
}
