export interface ColumnDescriptor {
  name: string;
  key?: string;
  type: string;
  label: string;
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

// What a grid needs from its module's routes.
export interface GridSource {
  // Identifies the table (report and form); part of every cache key.
  key: unknown[];
  fetchPage(page: number, limit: number, filters: Record<string, string>): Promise<PageReply>;
  distinct?(column: string): Promise<DistinctValue[]>;
  // `current` is the row as read, for tables keyed by other columns than id.
  save?(row: Row, current?: Row): Promise<string>;
  remove?(id: unknown, current?: Row): Promise<string>;
}
