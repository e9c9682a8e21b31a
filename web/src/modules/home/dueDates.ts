// Fixed reports on the home page: each report code's recent periods with the
// date the regulator expects them (the given day of the month after the period).
export interface FixedReportKind {
  kode: string;
  name: string;
  dueDay: number;
}

export const FIXED_REPORTS: FixedReportKind[] = [
  { kode: 'LAPBUL', name: 'Laporan Bulanan BPR', dueDay: 15 },
  { kode: 'SLIK', name: 'SLIK OJK', dueDay: 12 },
];

// The last `count` whole months before `today`, newest first, as six-digit periods.
export function recentPeriods(today: Date, count: number): string[] {
  const out: string[] = [];
  for (let i = 1; i <= count; i++) {
    const d = new Date(today.getFullYear(), today.getMonth() - i, 1);
    out.push(`${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}`);
  }
  return out;
}

// "2024-03-15" for period "202402" with due day 15.
export function dueDate(periode: string, dueDay: number): string {
  const y = Number(periode.slice(0, 4));
  const m = Number(periode.slice(4, 6));
  const next = new Date(Date.UTC(y, m, dueDay));
  return next.toISOString().slice(0, 10);
}
