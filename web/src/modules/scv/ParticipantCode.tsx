import { Alert, Anchor } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';
import { getSession, isAdmin } from '../../auth/session';
import { listSettings } from './api';

export const PARTICIPANT_KEY = 'SCV_KODE_KEPESERTAAN_LPS';
export const PLACEHOLDER_CODE = '000000';
export const SETTINGS_PATH = '/app/scv/pengaturan';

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

// Only an administrator can set the code (and open the settings page): a
// clerk is told whom to ask.
export function placeholderWarning(admin: boolean): string {
  const start = `Kode kepesertaan LPS belum diatur: file teks SCV akan memakai kode ${PLACEHOLDER_CODE}. `;
  return admin
    ? start + `Isi parameter ${PARTICIPANT_KEY} di menu SCV LPS → Pengaturan sebelum mengirim file.`
    : start + `Minta administrator mengisi parameter ${PARTICIPANT_KEY} sebelum file dikirim.`;
}

export function ParticipantCodeWarning() {
  const placeholder = useParticipantPlaceholder();
  if (!placeholder) return null;
  const admin = isAdmin(getSession());
  return (
    <Alert color="yellow" data-testid="scv-participant-warning">
      {placeholderWarning(admin)}
      {admin && <> <Anchor component={Link} to={SETTINGS_PATH} size="sm">Buka Pengaturan SCV</Anchor></>}
    </Alert>
  );
}
