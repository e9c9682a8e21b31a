#include "internal/service/report/workbook_io.h"

#include "pkg/errors/format.h"
#include "pkg/utils/value.h"
#include "pkg/utils/xlsx.h"

namespace tarvik::service::report {

Result<std::vector<SheetWritten>> WriteWorkbook(database::Executor& db, const std::vector<SheetSpec>& sheets,
                                                const std::string& path) {
  auto w = utils::XlsxWriter::Create(path);
  if (!w) return std::unexpected(w.error());
  std::vector<SheetWritten> made;
  for (const auto& s : sheets) {
    // The column names of an empty result come only from a result without rows.
    auto head = db.QueryV("SELECT * FROM (" + s.query + ") AS q LIMIT 0", s.args);
    if (!head) continue;
    if (auto st = (*w)->AddSheet(s.sheet); !st) return std::unexpected(st.error());
    std::vector<utils::XlsxCell> cells;
    for (const auto& n : head->ColumnNames()) cells.push_back(utils::XlsxCell::Text(n));
    if (auto st = (*w)->WriteRow(cells); !st) return std::unexpected(st.error());
    SheetWritten out{s.sheet};
    Status write_err;
    auto read = db.QueryEachV(s.query, s.args, [&](const database::Row& r) {
      if (out.data_rows >= utils::kXlsxMaxDataRows) {
        out.truncated = true;
        return false;
      }
      cells.clear();
      for (const auto& v : r.Values()) cells.push_back(utils::CellOf(v));
      if (write_err = (*w)->WriteRow(cells); !write_err) return false;
      ++out.data_rows;
      return true;
    });
    if (!write_err) return std::unexpected(write_err.error());
    // A read cut short would leave a sheet that looks whole.
    if (!read) return std::unexpected(read.error());
    made.push_back(out);
  }
  if (made.empty()) {
    if (auto st = (*w)->AddSheet("Sheet1"); !st) return std::unexpected(st.error());
  }
  if (auto st = (*w)->Close(); !st) return std::unexpected(st.error());
  return made;
}

Result<ImportSummary> AppendSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target) {
  ImportSummary sum;
  for (const auto& sheet : book.SheetNames()) {
    auto t = target(sheet);
    if (!t) continue;
    auto rows = book.Rows(sheet);
    if (!rows || rows->size() < 2) continue;
    auto live = LiveColumns(db, *t);
    if (!live || live->empty()) continue;
    const auto& header = rows->front();

    auto tx = db.Begin();
    if (!tx) return std::unexpected(tx.error());
    int64_t total = 0, failed = 0, stored = 0;
    std::optional<Error> first;
    for (size_t i = 1; i < rows->size(); ++i) {
      const auto& row = (*rows)[i];
      std::vector<std::string> cols;
      std::vector<database::Param> args;
      std::optional<std::string> unknown;
      for (size_t c = 0; c < header.size() && c < row.size(); ++c) {
        std::string_view v = utils::TrimSpace(row[c]);
        if (v.empty()) continue;
        auto col = FindColumn(*live, header[c]);
        if (!col) {
          unknown = header[c];
          continue;
        }
        cols.push_back(*col);
        args.emplace_back(std::string(v));
      }
      if (cols.empty() && !unknown) continue;
      ++total;
      if (unknown) {
        ++failed;
        if (!first) first = Error(fmt::Sprintf("kolom tidak dikenal: %s", *unknown));
        continue;
      }
      std::string names, marks;
      for (size_t c = 0; c < cols.size(); ++c) {
        names += (c ? ", " : "") + database::Quote(cols[c]);
        marks += c ? ", ?" : "?";
      }
      auto r = (*tx)->ExecV("INSERT INTO " + t->Qualified() + " (" + names + ") VALUES (" + marks + ")", args);
      if (!r) {
        ++failed;
        if (!first) first = r.error();
      } else {
        ++stored;
      }
    }
    if (failed > 0) {
      (void)(*tx)->Rollback();
      return Fail(fmt::Sprintf("%d dari %d baris gagal diimpor ke %s: %s", failed, total, sheet, first->Message()));
    }
    if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
    ++sum.tables;
    sum.rows += stored;
  }
  return sum;
}

}  // namespace tarvik::service::report
