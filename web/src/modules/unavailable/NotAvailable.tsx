import { Alert, Stack, Title } from '@mantine/core';
import { Info } from 'lucide-react';
import { usePageTitle } from '../../shell/usePageTitle';

export default function NotAvailable() {
  const title = usePageTitle();
  return (
    <Stack>
      <Title order={2}>{title}</Title>
      <Alert icon={<Info size={18} />} color="gray" title="Belum tersedia" data-testid="not-available">
        Fungsi ini tidak tersedia pada versi ini.
      </Alert>
    </Stack>
  );
}
