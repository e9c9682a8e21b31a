import { Alert, Loader } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { getSession, isAdmin } from '../../auth/session';

export const useIsAdmin = () => isAdmin(getSession());

export const ok = (r: { responseMessage?: string; message?: string }) =>
  notifications.show({ color: 'green', message: r.responseMessage ?? r.message ?? 'Berhasil' });

export function QueryState({ q }: { q: { isLoading: boolean; isError: boolean; error: unknown } }) {
  if (q.isLoading) return <Loader />;
  if (q.isError) return <Alert color="red">{(q.error as Error).message}</Alert>;
  return null;
}
