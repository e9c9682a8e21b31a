// Which server pages a scrolled window of rows needs. Pages are 1-based, as the
// grid routes number them.
export function pagesFor(firstIndex: number, lastIndex: number, pageSize: number, total: number): number[] {
  if (total <= 0 || lastIndex < firstIndex) return [];
  const last = Math.min(lastIndex, total - 1);
  const first = Math.max(0, firstIndex);
  const out: number[] = [];
  for (let p = Math.floor(first / pageSize) + 1; p <= Math.floor(last / pageSize) + 1; p++) out.push(p);
  return out;
}
