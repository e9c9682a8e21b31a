import { Alert, Stack, Title } from '@mantine/core';
import { getSession, isAdmin } from '../../auth/session';
import type { Segment } from './api';
import { SegmentGrid } from './SegmentGrid';

// The debtor data the reports copy from: the core-banking table itself, which
// only an administrator may change.
export function CoreSegment({ seg, title }: { seg: Segment; title: string }) {
  const admin = isAdmin(getSession());
  return (
    <Stack>
      <Title order={2}>{title}</Title>
      {!admin && <Alert color="blue">Data hanya dapat diubah oleh administrator.</Alert>}
      <SegmentGrid seg={seg} prefix="" editable={admin} />
    </Stack>
  );
}
