// The report registry every module keeps: the list of its reports (the fixed read
// route) and its delete and status routes.
import { getData, post } from './client';
import type { ReportRow } from './types';

export interface Reply {
  responseCode?: string;
  responseMessage?: string;
  responseData?: unknown;
  success?: boolean;
  message?: string;
}

export const reportsKey = (kode: string) => ['reports', kode];

export function listReports(kode: string): Promise<ReportRow[]> {
  return getData<ReportRow[]>('/api/reports', { kode }).then((r) => r ?? []);
}

export function registryRoutes(base: string) {
  return {
    deleteReport: (id: number) => post<Reply>(`${base}/delete-laporan`, { id }),
    updateStatus: (id: number, status_lapor: string) => post<Reply>(`${base}/update-status-laporan`, { id, status_lapor }),
  };
}
