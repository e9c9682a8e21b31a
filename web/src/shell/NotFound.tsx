import { Alert, Anchor, Stack, Title } from '@mantine/core';
import { Link } from 'react-router-dom';

export function NotFound() {
  return (
    <Stack>
      <Title order={2}>Halaman tidak ditemukan</Title>
      <Alert color="yellow">
        Alamat ini tidak dikenal. <Anchor component={Link} to="/app">Ke halaman awal</Anchor>
      </Alert>
    </Stack>
  );
}
