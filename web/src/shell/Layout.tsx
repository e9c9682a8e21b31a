import { Alert, AppShell, Burger, Button, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { LogOut } from 'lucide-react';
import { Suspense, useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import { get, post } from '../api/client';
import { onReachableAgain, UNREACHABLE, useServerDown } from '../api/reachability';
import { clearSession, getSession } from '../auth/session';
import { ErrorBoundary } from './ErrorBoundary';
import { Sidebar } from './Sidebar';

interface ProductInfo {
  app_name: string;
  version: string;
  bpr_name: string;
}

export function useProductInfo() {
  return useQuery({ queryKey: ['tarvik-info'], queryFn: () => get<ProductInfo>('/api/tarvik/info'), staleTime: 600_000 });
}

async function logout() {
  try {
    await post('/api/auth/logout');
  } finally {
    // The server ended the session for every tab that shares it.
    clearSession(undefined, true);
  }
}

export function Layout() {
  const [opened, { toggle, close }] = useDisclosure();
  const info = useProductInfo();
  const user = getSession();
  const down = useServerDown();
  const queries = useQueryClient();
  // What the page shows was read before the line dropped: read it again.
  useEffect(() => onReachableAgain(() => void queries.invalidateQueries()), [queries]);
  return (
    <AppShell header={{ height: 56 }} navbar={{ width: 270, breakpoint: 'sm', collapsed: { mobile: !opened } }} padding="md">
      <AppShell.Header>
        <Group h="100%" px="md" justify="space-between" wrap="nowrap">
          <Group wrap="nowrap">
            <Burger opened={opened} onClick={toggle} hiddenFrom="sm" size="sm" aria-label="Buka menu" />
            <Title order={4}>TARVIK</Title>
            <Text size="sm" c="dimmed" data-testid="bank-name" truncate>
              {info.data?.bpr_name ?? ''}
            </Text>
          </Group>
          <Group wrap="nowrap">
            <Stack gap={0} align="flex-end" visibleFrom="xs">
              <Text size="sm" fw={600} data-testid="user-name">{user?.nama_lengkap || user?.username}</Text>
              <Text size="xs" c="dimmed">{user?.nama_kantor || user?.unit_kerja}</Text>
            </Stack>
            <Button variant="subtle" leftSection={<LogOut size={16} />} onClick={logout} data-testid="logout">
              Keluar
            </Button>
          </Group>
        </Group>
      </AppShell.Header>
      <AppShell.Navbar p="xs">
        <Sidebar onNavigate={close} />
      </AppShell.Navbar>
      <AppShell.Main>
        {/* Only this while the server cannot be reached: the page's own figures and states would be stale.
            The page stays mounted, so what the user typed and a run it drives go on. */}
        {down && (
          <Alert color="red" title={UNREACHABLE} data-testid="server-unreachable">
            Koneksi ke server terputus atau server sedang dimatikan. Halaman ini mencoba menghubunginya lagi setiap
            beberapa detik dan menampilkan keadaan terbaru begitu tersambung.
          </Alert>
        )}
        <div style={down ? { display: 'none' } : undefined}>
          <ErrorBoundary>
            <Suspense fallback={<Loader />}>
              <Outlet />
            </Suspense>
          </ErrorBoundary>
        </div>
      </AppShell.Main>
    </AppShell>
  );
}
