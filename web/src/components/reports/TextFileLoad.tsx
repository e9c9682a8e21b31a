import { Alert, Button, FileInput, Group, Paper, Select, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { FileUp } from 'lucide-react';
import { useState } from 'react';
import { api, ensureOk } from '../../api/client';
import { parseTextFile, type ParsedFile } from '../../lib/textLoad';
import { confirmChange } from '../../shell/prompt';

export interface LoadTarget {
  table: string; // the template table's name, e.g. slik_f01
  label: string;
  columns: string[]; // the text file's fields in order
  code?: string; // the code a file's header names (SLIK segment)
  commaDecimals?: string[]; // fields written with a decimal comma
}

interface Props {
  base: string; // the module's routes, e.g. /api/slik
  prefix: string;
  reportName: string;
  targets: LoadTarget[];
  // Cache keys to refresh once a table was refilled.
  refreshKey: unknown[];
  // What else the refill replaces, said in its question (SLIK: every row's send flag).
  alsoReplaces?: string;
}

// Replaces one table of a report with the data lines of a regulator text file:
// the table is emptied, then the file's lines are inserted, after the user
// confirmed what is replaced.
export function TextFileLoad({ base, prefix, reportName, targets, refreshKey, alsoReplaces }: Props) {
  const [table, setTable] = useState<string | null>(null);
  const [file, setFile] = useState<File | null>(null);
  const [parsed, setParsed] = useState<ParsedFile | null>(null);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const qc = useQueryClient();
  const target = targets.find((t) => t.table === table) ?? null;

  async function pick(f: File | null) {
    setFile(f);
    setParsed(null);
    setResult(null);
    if (!f) return;
    const text = await f.text();
    // A SLIK header names its segment; pick it when the page knows it.
    const first = parseTextFile(text, []);
    const byCode = first.segment ? targets.find((t) => t.code === first.segment) : undefined;
    const chosen = byCode ?? target;
    if (byCode) setTable(byCode.table);
    if (chosen) setParsed(parseTextFile(text, chosen.columns, chosen.commaDecimals));
  }

  const load = useMutation({
    mutationFn: async ({ t, rows }: { t: LoadTarget; rows: ParsedFile['rows'] }) => {
      ensureOk(await api('POST', `${base}/raw-delete-all`, { body: { table: t.table, prefixTable: prefix } }));
      if (rows.length === 0) return 0;
      const r = ensureOk(await api<{ totalInserted?: number; affectedRows?: number }>('POST', `${base}/raw-bulk-insert`, {
        body: { table: t.table, prefixTable: prefix, rows },
      }));
      return r.totalInserted ?? r.affectedRows ?? rows.length;
    },
    onSuccess: (n, v) => {
      const all = n === v.rows.length;
      setResult({ ok: all, text: all ? `${n} baris dimuat ke ${v.t.label}.` : `${n} dari ${v.rows.length} baris dimuat ke ${v.t.label}; ${v.rows.length - n} baris gagal.` });
      qc.invalidateQueries({ queryKey: refreshKey });
    },
    onError: (e) => {
      setResult({ ok: false, text: (e as Error).message });
      notifications.show({ color: 'red', message: (e as Error).message });
    },
  });

  const start = async () => {
    if (!file || !target) return;
    const p = parseTextFile(await file.text(), target.columns, target.commaDecimals);
    setParsed(p);
    const mismatch = p.declared !== null && p.declared !== p.rows.length ? ` Kepala berkas menyebut ${p.declared} baris.` : '';
    confirmChange(`Ganti isi ${target.label}?`,
      `Semua baris ${target.label} pada laporan ${reportName} dihapus dan diganti dengan ${p.rows.length} baris dari berkas ${file.name}.${mismatch}${alsoReplaces ? ` ${alsoReplaces}` : ''}`,
      'Hapus dan muat', () => load.mutate({ t: target, rows: p.rows }));
  };

  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={5}>Muat dari berkas teks regulator</Title>
        <Text size="sm" c="dimmed">
          Isi tabel yang dipilih diganti dengan baris data berkas teks (baris kepala dilewati, kolom dibaca menurut urutan
          berkas regulator, isian kosong menjadi kosong).
        </Text>
        <Group align="flex-end">
          <Select label="Tabel" w={300} placeholder="Pilih tabel" value={table} data-testid="textload-table"
            onChange={(v) => { setTable(v); setParsed(null); setResult(null); }}
            data={targets.map((t) => ({ value: t.table, label: t.label }))} />
          <FileInput label="Berkas teks" accept=".txt,text/plain" value={file} onChange={pick} w={300} clearable data-testid="textload-file" />
          <Button leftSection={<FileUp size={16} />} disabled={!file || !target} loading={load.isPending} onClick={start}
            data-testid="textload-run">Muat</Button>
        </Group>
        {parsed && target && <Text size="sm" data-testid="textload-preview">{parsed.rows.length} baris data terbaca untuk {target.label}.</Text>}
        {result && <Alert color={result.ok ? 'green' : 'red'} data-testid="textload-result">{result.text}</Alert>}
      </Stack>
    </Paper>
  );
}
