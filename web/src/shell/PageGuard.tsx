import { Alert, Anchor, Loader, Stack, Title } from '@mantine/core';
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { isAdmin, getSession } from '../auth/session';
import { usePageAllowed } from './useMenus';

// A page typed outside the role's menus is refused here as the server refuses
// its routes. The administrator opens every page.
export function PageGuard({ path, children }: { path: string; children: ReactNode }) {
  const admin = isAdmin(getSession());
  const allowed = usePageAllowed(path);
  if (admin) return <>{children}</>;
  if (allowed.isPending) return <Loader />;
  // Menus that cannot be read leave the decision to the server.
  if (allowed.data === false) {
    return (
      <Stack data-testid="access-denied">
        <Title order={2}>Akses ditolak</Title>
        <Alert color="red">
          Halaman ini tidak termasuk menu peran Anda. <Anchor component={Link} to="/app">Kembali ke Home</Anchor>
        </Alert>
      </Stack>
    );
  }
  return <>{children}</>;
}
