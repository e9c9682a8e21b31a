import { Button, Group, Select, Stack, Text, TextInput } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useState } from 'react';

interface PromptOptions {
  title: string;
  label: string;
  initial?: string;
  required?: boolean;
  options?: { value: string; label: string }[];
}

function PromptBody({ o, done }: { o: PromptOptions; done: (v: string | null) => void }) {
  const [value, setValue] = useState(o.initial ?? o.options?.[0]?.value ?? '');
  const invalid = o.required && !value.trim();
  return (
    <Stack>
      {o.options ? (
        <Select label={o.label} data={o.options} value={value} onChange={(v) => setValue(v ?? '')} allowDeselect={false} />
      ) : (
        <TextInput label={o.label} value={value} onChange={(e) => setValue(e.currentTarget.value)} required={o.required}
          data-autofocus error={invalid ? 'Wajib diisi' : undefined} />
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={() => done(null)}>Batal</Button>
        <Button disabled={invalid} onClick={() => done(value)}>Simpan</Button>
      </Group>
    </Stack>
  );
}

// A small modal asking for one value; resolves null when cancelled.
export function promptText(o: PromptOptions): Promise<string | null> {
  return new Promise((resolve) => {
    // Its own id and key: a prompt opened right after another starts from its own value.
    const id = `prompt-${Math.random()}`;
    const done = (v: string | null) => {
      modals.close(id);
      resolve(v);
    };
    modals.open({ modalId: id, title: o.title, children: <PromptBody key={id} o={o} done={done} />, onClose: () => resolve(null) });
  });
}

// Asks before a change that replaces or rewrites data, naming what it changes.
export function confirmChange(title: string, what: string, confirm: string, onConfirm: () => void) {
  modals.openConfirmModal({
    title,
    children: <Text size="sm" data-testid="confirm-text">{what}</Text>,
    labels: { confirm, cancel: 'Batal' },
    confirmProps: { color: 'red', 'data-testid': 'confirm-change' } as Record<string, string>,
    onConfirm,
  });
}

// Asks before a change to a report marked sent; `message` is the server's,
// naming the report and that it was sent. Resolves true to go ahead.
export function confirmSentChange(message: string): Promise<boolean> {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (v: boolean) => {
      if (answered) return;
      answered = true;
      resolve(v);
    };
    modals.openConfirmModal({
      title: 'Laporan sudah dilaporkan',
      children: (
        <Stack gap="xs">
          <Text size="sm" data-testid="confirm-sent-text">{message}</Text>
          <Text size="sm">Laporan ini sudah dikirim ke regulator. Lanjutkan hanya bila laporan memang perlu diubah.</Text>
        </Stack>
      ),
      labels: { confirm: 'Tetap lanjutkan', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-sent' } as Record<string, string>,
      onConfirm: () => answer(true),
      onCancel: () => answer(false),
      onClose: () => answer(false),
    });
  });
}
