import { Alert, Stack, Text, Title } from '@mantine/core';
import { getSession, isAdmin } from '../../auth/session';
import { TableGrid } from './FormGrid';

// The entry book lives in the core-banking database; only administrators change it.
export default function EntryBuku() {
  const admin = isAdmin(getSession());
  return (
    <Stack>
      <Title order={2}>OBOX - Entry Buku</Title>
      <Text size="sm" c="dimmed">Catatan buku per kantor dan tanggal yang dipakai form OBOX.</Text>
      {!admin && <Alert color="gray">Hanya administrator yang dapat mengubah entry buku.</Alert>}
      <TableGrid form="entry-buku" prefix="" editable={admin} />
    </Stack>
  );
}
