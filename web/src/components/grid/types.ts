export interface CodeOption {
  value: string;
  label: string;
}

export interface ColumnDescriptor {
  name: string;
  key?: string;
  type: string;
  label: string;
  // The column's code list, where a reference table holds one: edited with a picker.
  options?: CodeOption[];
  // How a value is written (a date's digits, a percentage), shown beside the label.
  hint?: string;
}

export type Row = Record<string, unknown>;

export interface DistinctValue {
  value: string;
  label: string;
  count: number;
}

export interface PageReply {
  rows: Row[];
  total: number;
  columns: ColumnDescriptor[] | null;
}

export interface GridSort {
  column: string;
  desc: boolean;
}

// What a grid needs from its module's routes.
export interface GridSource {
  // Identifies the table (report and form); part of every cache key.
  key: unknown[];
  fetchPage(page: number, limit: number, filters: Record<string, string>, sort?: GridSort | null): Promise<PageReply>;
  // Whether fetchPage honours a sort (a column header then sorts on click).
  sortable?: boolean;
  distinct?(column: string): Promise<DistinctValue[]>;
  // `current` is the row as read, for tables keyed by other columns than id.
  save?(row: Row, current?: Row): Promise<string>;
  remove?(id: unknown, current?: Row): Promise<string>;
  // The row in the clerk's words ("Gaji (611)"), for the delete question.
  describe?(row: Row): string;
  // Values a new row starts with (what the form's other rows carry).
  newRow?(): Row;
}

// The grid routes' sort parameters.
export const sortQuery = (sort?: GridSort | null) => (sort ? { sortBy: sort.column, sortDir: sort.desc ? 'DESC' : 'ASC' } : {});
