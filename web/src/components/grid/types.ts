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
  // `original` is the row as shown, for tables keyed by columns other than id.
  save?(row: Row, original?: Row): Promise<string>;
  remove?(id: unknown, original?: Row): Promise<string>;
}
