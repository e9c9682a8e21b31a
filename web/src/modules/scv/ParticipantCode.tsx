import { Alert } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { listSettings } from './api';

export const PARTICIPANT_KEY = 'SCV_KODE_KEPESERTAAN_LPS';
export const PLACEHOLDER_CODE = '000000';

// The participant code the text files will carry: the server writes 000000
// while the parameter is empty, and the agency cannot match such files to the bank.
export function participantCode(settings: { KEYNAME: string; KEYVALUE: string | null }[] | null | undefined): string {
  const v = settings?.find((s) => s.KEYNAME.toUpperCase() === PARTICIPANT_KEY)?.KEYVALUE?.trim() ?? '';
  return v === '' ? PLACEHOLDER_CODE : v;
}

// Whether the SCV files would go out under the placeholder code; false until known.
export function useParticipantPlaceholder(): boolean {
  const q = useQuery({ queryKey: ['scv-settings'], queryFn: listSettings, staleTime: 30_000 });
  return q.isSuccess && participantCode(q.data.responseData) === PLACEHOLDER_CODE;
}

export const PLACEHOLDER_WARNING =
  `Kode kepesertaan LPS belum diatur: file teks SCV akan memakai kode ${PLACEHOLDER_CODE}. ` +
  `Isi parameter ${PARTICIPANT_KEY} di menu SCV LPS → Pengaturan sebelum mengirim file.`;

export function ParticipantCodeWarning() {
  const placeholder = useParticipantPlaceholder();
  if (!placeholder) return null;
  return <Alert color="yellow" data-testid="scv-participant-warning">{PLACEHOLDER_WARNING}</Alert>;
}
