import { Select } from '@mantine/core';
import type { ReportRow } from '../../api/types';
import { reportOption } from '../../lib/reportState';

export function ReportPicker({ reports, value, onChange, label = 'Laporan' }: {
  reports: ReportRow[];
  value: ReportRow | null;
  onChange: (r: ReportRow) => void;
  label?: string;
}) {
  return (
    // Grows with the page up to what a report's name needs, so the year is never cut.
    <Select label={label} placeholder="Pilih laporan" searchable miw={360} maw={560} style={{ flex: '1 1 360px' }}
      data-testid="report-picker"
      data={reports.map((r) => reportOption(r, reports))}
      value={value ? String(value.id) : null}
      onChange={(id) => {
        const r = reports.find((x) => String(x.id) === id);
        if (r) onChange(r);
      }} />
  );
}
