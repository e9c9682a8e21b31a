#include "internal/service/report/workbook_io.h"

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/value.h"
#include "pkg/utils/xlsx.h"

namespace tarvik::service::report {

Result<std::vector<SheetWritten>> WriteWorkbook(database::Executor& db, const std::vector<SheetSpec>& sheets,
                                                const std::string& path) {
  auto w = utils::XlsxWriter::Create(path);
  if (!w) return std::unexpected(w.error());
  std::vector<SheetWritten> made;
  for (const auto& s : sheets) {
    if (s.query.empty() && s.error.empty()) {
      if (auto st = (*w)->AddSheet(s.sheet); !st) return std::unexpected(st.error());
      made.push_back(SheetWritten{s.sheet});
      continue;
    }
    // The column names of an empty result come only from a result without rows.
    Result<database::Rows> head = s.error.empty() ? db.QueryV("SELECT * FROM (" + s.query + ") AS q LIMIT 0", s.args)
                                                  : Result<database::Rows>(Fail(s.error));
    if (!head && (s.error_sheet || !s.error.empty())) {
      if (auto st = (*w)->AddSheet(s.sheet); !st) return std::unexpected(st.error());
      if (s.error_in_a1) {
        if (auto st = (*w)->WriteRow({utils::XlsxCell::Text(utils::CleanCellText("ERROR: " + head.error().Message()))});
            !st)
          return std::unexpected(st.error());
      } else {
        if (auto st = (*w)->WriteRow({utils::XlsxCell::Text("ERROR")}); !st) return std::unexpected(st.error());
        if (auto st = (*w)->WriteRow({utils::XlsxCell::Text(utils::CleanCellText(s.error_prefix + head.error().Message()))}); !st)
          return std::unexpected(st.error());
      }
      made.push_back({s.sheet});
      continue;
    }
    if (!head) continue;
    if (auto st = (*w)->AddSheet(s.sheet); !st) return std::unexpected(st.error());
    std::vector<utils::XlsxCell> cells;
    for (const auto& n : head->ColumnNames()) cells.push_back(utils::XlsxCell::Text(n));
    if (auto st = (*w)->WriteRow(cells); !st) return std::unexpected(st.error());
    SheetWritten out{s.sheet};
    Status write_err;
    Status read = db.QueryEachV(s.query, s.args, [&](const database::Row& r) {
      if (out.data_rows >= utils::kXlsxMaxDataRows) {
        out.truncated = true;
        return false;
      }
      cells.clear();
      for (const auto& v : r.Values()) {
        if (s.cell) cells.push_back(s.cell(v));
        else if (s.decimal_as_text && v.type() == database::Value::Type::Decimal)
          cells.push_back(utils::XlsxCell::Text(utils::CleanCellText(v.Text())));
        else if (s.as_text) cells.push_back(utils::XlsxCell::Text(v.IsNull() ? std::string() : utils::CleanCellText(v.Text())));
        else cells.push_back(utils::CellOf(v));
      }
      if (write_err = (*w)->WriteRow(cells); !write_err) return false;
      ++out.data_rows;
      return true;
    });
    if (!write_err) return std::unexpected(write_err.error());
    // A read that broke off would leave a sheet that looks complete.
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

Result<ImportSummary> ReplaceSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                    bool name_row) {
  ImportSummary sum;
  for (const auto& sheet : book.SheetNames()) {
    auto t = target(sheet);
    if (!t) continue;
    auto rows = book.Rows(sheet);
    if (!rows || rows->size() < 2) continue;
    auto live = LiveColumns(db, *t);
    if (!live || live->empty()) continue;
    std::vector<std::string> cols;
    for (const auto& h : rows->front()) {
      auto col = FindColumn(*live, utils::TrimSpace(h));
      if (!col) {
        cols.clear();
        break;
      }
      cols.push_back(*col);
    }
    if (cols.empty()) continue;
    std::string names, marks;
    for (size_t c = 0; c < cols.size(); ++c) {
      names += (c ? ", " : "") + database::Quote(cols[c]);
      marks += c ? ", ?" : "?";
    }
    const std::string sql = "INSERT INTO " + t->Qualified() + " (" + names + ") VALUES (" + marks + ")";

    auto tx = db.Begin();
    if (!tx) return std::unexpected(tx.error());
    if (auto r = (*tx)->Exec("DELETE FROM " + t->Qualified()); !r) return std::unexpected(r.error());
    int64_t total = 0, failed = 0;
    size_t first_row = 0;
    std::optional<Error> first;
    for (size_t i = 1; i < rows->size(); ++i) {
      const auto& row = (*rows)[i];
      std::vector<database::Param> args;
      for (size_t c = 0; c < cols.size(); ++c) {
        if (c < row.size() && !row[c].empty()) args.emplace_back(row[c]);
        else args.emplace_back(nullptr);
      }
      ++total;
      if (auto r = (*tx)->ExecV(sql, args); !r) {
        ++failed;
        if (!first) {
          first = r.error();
          first_row = i + 1;
        }
      }
    }
    if (failed > 0) {
      (void)(*tx)->Rollback();
      std::string why = name_row ? fmt::Sprintf("baris %d: %s", first_row, first->Message()) : first->Message();
      return Fail(fmt::Sprintf("%d dari %d baris gagal diimpor ke %s: %s", failed, total, sheet, why));
    }
    if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
    ++sum.tables;
    sum.rows += total;
  }
  return sum;
}

Status ImportWorkbook(database::DB& db, utils::XlsxReader& book, const SheetTarget& target, bool name_row,
                      std::string_view tag) {
  auto done = ReplaceSheets(db, book, target, name_row);
  if (!done) {
    logger::Printf("❌ [%s] Import Excel gagal: %v", tag, done.error());
    return Fail("Import Excel gagal: " + done.error().Message());
  }
  logger::Printf("✅ [%s] Import Excel selesai: %d tabel, %d baris", tag, done->tables, done->rows);
  return {};
}

}  // namespace tarvik::service::report
