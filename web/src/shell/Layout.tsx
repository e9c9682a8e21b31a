import { AppShell, Burger, Button, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { useQuery } from '@tanstack/react-query';
import { LogOut } from 'lucide-react';
import { Suspense } from 'react';
import { Outlet } from 'react-router-dom';
import { get, post } from '../api/client';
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
        <ErrorBoundary>
          <Suspense fallback={<Loader />}>
            <Outlet />
          </Suspense>
        </ErrorBoundary>
      </AppShell.Main>
    </AppShell>
  );
}
