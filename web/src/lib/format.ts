// Indonesian number and date display: thousands ".", decimals ",".
const intFmt = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 0 });
const decFmt = new Intl.NumberFormat('id-ID', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function toNumber(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '' && /^-?\d+(\.\d+)?([eE][-+]?\d+)?$/.test(v.trim())) return Number(v);
  return null;
}

export function formatAmount(v: unknown, decimals = false): string {
  const n = toNumber(v);
  if (n === null) return v === null || v === undefined ? '' : String(v);
  return (decimals ? decFmt : intFmt).format(n);
}

// Grid cells: numeric column types are shown as amounts, the rest as given.
export function formatCell(v: unknown, type: string): string {
  if (v === null || v === undefined) return '';
  if (type === 'number') return formatAmount(v);
  if (type.startsWith('decimal')) {
    const n = toNumber(v);
    if (n === null) return String(v);
    return Number.isInteger(n) ? formatAmount(n) : formatAmount(n, true);
  }
  return String(v);
}

const MONTHS = ['Januari', 'Februari', 'Maret', 'April', 'Mei', 'Juni', 'Juli', 'Agustus', 'September', 'Oktober',
  'November', 'Desember'];

export function monthName(m: number): string {
  return MONTHS[m - 1] ?? '';
}

// "202401" → "Januari 2024".
export function periodLabel(periode: string | null | undefined): string {
  if (!periode || !/^\d{6}$/.test(periode)) return periode ?? '';
  return `${monthName(Number(periode.slice(4)))} ${periode.slice(0, 4)}`;
}

// "202402" → "2024-02-29": the day a month's balances belong to; other text as it came.
export function periodEndDate(periode: string | null | undefined): string {
  if (!periode || !/^\d{6}$/.test(periode)) return periode ?? '';
  const y = Number(periode.slice(0, 4));
  const m = Number(periode.slice(4));
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return `${periode.slice(0, 4)}-${periode.slice(4)}-${String(last).padStart(2, '0')}`;
}

// Text typed by a user in Indonesian form ("1.234,5") as a number for the server.
export function parseAmount(text: string): number | null {
  const t = text.trim().replace(/\./g, '').replace(',', '.');
  if (t === '' || !/^-?\d+(\.\d+)?$/.test(t)) return null;
  return Number(t);
}

export const JENIS_LAPBUL: Record<string, string> = {
  '0': 'Pelaporan Rutin',
  '1': 'Koreksi atas Inisiatif BPR',
  '2': 'Koreksi atas Permintaan OJK',
  '3': 'Koreksi atas Permintaan KAP',
};

const jakartaParts = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Asia/Jakarta', year: 'numeric', month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit',
  hourCycle: 'h23',
});

// A moment (RFC 3339) as "29 Februari 2024 14:05" in Asia/Jakarta; other text as it came.
export function dateTimeLabel(iso: string | null | undefined): string {
  if (!iso) return '';
  const t = new Date(iso);
  if (Number.isNaN(t.getTime())) return iso;
  const part = (type: string) => jakartaParts.formatToParts(t).find((p) => p.type === type)?.value ?? '';
  return `${Number(part('day'))} ${monthName(Number(part('month')))} ${part('year')} ${part('hour')}:${part('minute')}`;
}
