export function SummaryPanel(_: { report: unknown }) {
  return null;
}
