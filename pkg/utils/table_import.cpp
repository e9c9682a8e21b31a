/*
 * Matches the sheet's header to the table's columns, removes the old rows and inserts the new ones
 * in chunks, all in one transaction. The matched columns are settled before the transaction
 * begins, and their order rules the names in the INSERT head, the placeholders of each tuple and
 * the bound values, so these three must stay in step. A chunk that fails is tried again row by row
 * to find the rows at fault, and the commit is reached only when no row failed.
 */
#include "pkg/utils/table_import.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::utils {

namespace {

// A MySQL prepared statement counts its parameters in 16 bits. With 10 matched columns a chunk
// therefore holds at most 6553 rows.
constexpr size_t kMaxPlaceholders = 65535;

// Type names are compared whole, so blob, binary and json columns don't count as text and their
// empty cells become NULL.
bool IsTextType(const std::string& data_type) {
  static const char* kText[] = {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"};
  std::string t = text::ToLower(data_type);
  return std::any_of(std::begin(kText), std::end(kText), [&](const char* k) { return t == k; });
}

struct Target {
  std::string name;  // the table's own spelling
  size_t source;     // index in the sheet's row
  bool text;
  bool null_when_empty;
};

std::string InsertHead(const std::string& qualified, const std::vector<Target>& cols) {
  std::string sql = "INSERT INTO " + qualified + " (";
  for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + database::Quote(cols[i].name);
  return sql + ") VALUES ";
}

std::string Tuple(size_t n) {
  std::string t = "(";
  for (size_t i = 0; i < n; ++i) t += i ? ", ?" : "?";
  return t + ")";
}

// A cell beyond the end of a short row becomes NULL even in a text column that keeps empty text.
void AppendRow(const std::vector<Target>& cols, const std::vector<std::string>& row, std::vector<database::Param>* args,
               size_t* bytes) {
  for (const auto& c : cols) {
    const std::string* cell = c.source < row.size() ? &row[c.source] : nullptr;
    if (cell == nullptr || (cell->empty() && c.null_when_empty)) {
      args->emplace_back(nullptr);
      *bytes += 5;
    } else {
      args->emplace_back(*cell);
      *bytes += cell->size() * 2 + 4;  // escaped and quoted, at worst
    }
  }
}

}  // namespace

Result<ImportResult> ImportTable(database::DB& db, const TableImport& in) {
  auto colRows = db.Query(
      "SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
      "ORDER BY ordinal_position",
      in.schema, in.table);
  if (!colRows) return std::unexpected(colRows.error());
  if (colRows->empty()) return Fail(fmt::Sprintf("tabel %s tidak ditemukan", in.table), ErrorKind::NotFound);

  std::vector<Target> cols;
  for (size_t i = 0; i < in.header.size(); ++i) {
    std::string want = text::ToLower(in.header[i]);
    if (want.empty()) continue;
    auto is_want = [&](const std::string& s) { return text::ToLower(s) == want; };
    if (std::any_of(in.skip_columns.begin(), in.skip_columns.end(), is_want)) continue;
    // A repeated header name keeps its first sheet column, because an INSERT that names a column
    // twice is refused.
    if (std::any_of(cols.begin(), cols.end(), [&](const Target& t) { return text::ToLower(t.name) == want; })) continue;
    for (const auto& r : *colRows)
      if (text::ToLower(r[0].Text()) == want) {
        bool text = IsTextType(r[1].Text());
        bool nullable = r[2].Text() != "NO";
        // An empty cell in an int column becomes NULL whatever the flag says; in a varchar column
        // it does so only with the flag set and NULL accepted, else it stays "".
        cols.push_back({r[0].Text(), i, text, !text || (in.empty_text_as_null && nullable)});
      }
  }
  // A sheet without data rows passes even when no column matches: the old rows are then removed
  // and nothing is inserted.
  if (cols.empty() && !in.rows.empty())
    return Fail(fmt::Sprintf("tidak ada kolom yang cocok dengan tabel %s", in.table), ErrorKind::Invalid);

  // Chunks are planned for half the server's packet limit, so 64 MiB gives 32 MiB; the 16 MiB
  // stand when the limit can't be read.
  size_t maxBytes = 16u << 20;
  if (auto pkt = db.QueryRow("SELECT @@max_allowed_packet"); pkt && pkt->has_value())
    maxBytes = static_cast<size_t>((**pkt)[0].AsInt()) / 2;

  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  std::string qualified = database::Qualified(in.schema, in.table);
  ImportResult result;
  // DELETE stays inside the transaction, while TRUNCATE would commit at once in MySQL. The
  // condition is joined in as SQL, its values are bound from delete_args.
  auto del = (*tx)->ExecV("DELETE FROM " + qualified + (in.delete_where.empty() ? "" : " WHERE " + in.delete_where),
                          in.delete_args);
  if (!del) return std::unexpected(del.error());
  result.deleted = static_cast<int64_t>(del->affected);

  const std::string head = InsertHead(qualified, cols);
  const std::string tuple = Tuple(cols.size());
  // The inner max avoids a division by zero when no column matched, the outer one keeps at least
  // one row in a chunk.
  const size_t rowsPerChunk = std::max<size_t>(1, kMaxPlaceholders / std::max<size_t>(1, cols.size()));
  int64_t failed = 0;
  std::optional<Error> firstError;

  auto insertRows = [&](size_t from, size_t to) -> Result<database::ExecResult> {
    std::vector<database::Param> args;
    size_t bytes = 0;
    std::string sql = head;
    for (size_t r = from; r < to; ++r) {
      sql += (r == from ? "" : ", ") + tuple;
      AppendRow(cols, in.rows[r], &args, &bytes);
    }
    return (*tx)->ExecV(sql, args);
  };
  // One failed statement leaves the transaction open; a server that ended it
  // (deadlock) has lost the earlier rows, so the import stops there.
  auto stillOpen = [&]() {
    auto r = (*tx)->QueryRow("SELECT @@in_transaction");
    return r && r->has_value() && (**r)[0].AsInt() == 1;
  };

  size_t r = 0;
  while (r < in.rows.size()) {
    size_t end = r, bytes = head.size();
    while (end < in.rows.size() && end - r < rowsPerChunk) {
      size_t rowBytes = tuple.size() + 2;
      // These sizes must follow the ones in AppendRow, since they stand for the same values.
      for (const auto& c : cols) rowBytes += c.source < in.rows[end].size() ? in.rows[end][c.source].size() * 2 + 4 : 5;
      // A first row over the limit is still taken, alone in its chunk; without the end > r test
      // the outer loop would never move on.
      if (end > r && bytes + rowBytes > maxBytes) break;
      bytes += rowBytes;
      ++end;
    }
    auto chunk = insertRows(r, end);
    if (chunk) {
      result.inserted += static_cast<int64_t>(end - r);
    } else {
      // Find the rows at fault, one by one, to report their number.
      if (!stillOpen()) return std::unexpected(fmt::Errorf("impor %s dibatalkan: %w", in.table, chunk.error()));
      for (size_t k = r; k < end; ++k) {
        auto one = insertRows(k, k + 1);
        if (one) continue;
        // The import goes on after a failed row, so the final count covers the whole sheet, though
        // nothing will be committed.
        ++failed;
        // Rows are numbered from 1 without the header, so index 0 is reported as "baris data 1".
        if (!firstError) firstError = fmt::Errorf("baris data %d: %w", static_cast<int64_t>(k + 1), one.error());
        if (!stillOpen()) return std::unexpected(fmt::Errorf("impor %s dibatalkan: %w", in.table, *firstError));
      }
    }
    r = end;
  }
  if (failed > 0)
    return std::unexpected(fmt::Errorf("%d dari %d baris gagal diimpor ke %s: %w", failed,
                                       static_cast<int64_t>(in.rows.size()), in.table, *firstError));
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  return result;
}

}  // namespace tarvik::utils
