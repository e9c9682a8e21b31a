import { Button, Group, List, Modal, Stack, Text } from '@mantine/core';

// Asked before a run that includes the default-data job: it writes the bank's own
// customer, loan and collateral records, not the report's tables.
export function DefaultJobConfirm({ opened, onCancel, onSkip, onConfirm }: {
  opened: boolean;
  onCancel: () => void;
  onSkip: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal opened={opened} onClose={onCancel} title="Jalankan normalisasi data default?" size="lg">
      <Stack gap="sm" data-testid="default-job-confirm">
        <Text size="sm">
          Normalisasi data default mengubah <b>data inti core banking</b> secara langsung (bukan tabel laporan).
          Kolom SLIK yang kosong diisi dari kolom lain, tabel referensi, parameter sistem atau nilai default:
        </Text>
        <List size="sm" spacing={4}>
          <List.Item>
            <b>nasabah</b>: jenis kelamin ('L'), tempat bekerja ('NA'), golongan debitur ('S14'), bidang usaha
            ('009000'), status perkawinan, kota/kabupaten, data pasangan dan kode SLIK lain; tanda baca pada nomor
            identitas, NPWP dan telepon dihapus.
          </List.Item>
          <List.Item>
            <b>kredit</b>: sektor ekonomi ('009000'), sifat kredit ('9'), jenis kredit ('P99'), kondisi ('00'),
            golongan penjamin ('S14'), data penjamin dan kode SLIK lain; kode akad pembiayaan menjadi '000'; tanda
            baca pada nomor rekening dan identitas dihapus.
          </List.Item>
          <List.Item>
            <b>kre_agunan</b>: pemilik, alamat, rekening terkait, tanggal pengikatan, nilai dan kode agunan yang kosong;
            paripasu di atas 100 menjadi 100.
          </List.Item>
        </List>
        <Text size="sm">
          Nilai default yang dipakai dicatat di log audit. Perubahan ini tidak dapat dibatalkan dari aplikasi.
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel} data-testid="default-job-cancel">Batal</Button>
          <Button variant="light" onClick={onSkip} data-testid="default-job-skip">Proses tanpa normalisasi</Button>
          <Button color="orange" onClick={onConfirm} data-testid="default-job-run">Ya, ubah data inti</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
