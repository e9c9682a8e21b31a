import { Select } from '@mantine/core';
import type { ReportRow } from '../../api/types';
import { reportName } from '../../lib/format';
import { reportOption } from '../../lib/reportState';

export function ReportPicker({ reports, value, onChange, label = 'Laporan' }: {
  reports: ReportRow[];
  value: ReportRow | null;
  onChange: (r: ReportRow) => void;
  label?: string;
}) {
  return (
    <Select label={label} placeholder="Pilih laporan" searchable w={360} data-testid="report-picker"
      data={reports.map((r) => reportOption(r, reportName(r.nama_laporan)))}
      value={value ? String(value.id) : null}
      onChange={(id) => {
        const r = reports.find((x) => String(x.id) === id);
        if (r) onChange(r);
      }} />
  );
}
