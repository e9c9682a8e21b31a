import { Alert, Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useQuery } from '@tanstack/react-query';
import { formatDateTime } from '../../lib/format';
import { notFinalQuestion, type FinalState, type NotFinal } from '../../lib/finalOutput';

// Asks before an output of results that are not final; resolves true to make it anyway.
export function askNotFinal(output: string) {
  return (nf: NotFinal) => new Promise<boolean>((resolve) => {
    modals.openConfirmModal({
      title: 'Hasil laporan belum final',
      children: <Text size="sm" data-testid="confirm-text">{notFinalQuestion(output, nf.due.length ? nf.due : [nf.message])}</Text>,
      labels: { confirm: 'Tetap unduh', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-change' } as Record<string, string>,
      onConfirm: () => resolve(true),
      onCancel: () => resolve(false),
      onClose: () => resolve(false),
    });
  });
}

// Above a report's figures: what is not final yet, or when Update Data last wrote them.
export function FinalNotice({ module, prefix, fetchState, updateLabel }: {
  module: string; prefix: string; fetchState: (prefix: string) => Promise<FinalState>; updateLabel?: boolean;
}) {
  const q = useQuery({ queryKey: [module, prefix, 'status-hasil'], queryFn: () => fetchState(prefix), enabled: !!prefix });
  if (!q.data) return null;
  if (!q.data.final)
    return (
      <Alert color="orange" title="Hasil laporan belum final" data-testid="final-notice">
        Angka di bawah belum dari hasil akhir: {q.data.belumFinal.join('; ')}.
      </Alert>
    );
  if (updateLabel && q.data.updateData)
    return <Text size="sm" c="dimmed" data-testid="update-data-ran">Update Data terakhir selesai {formatDateTime(q.data.updateData)}.</Text>;
  return null;
}
