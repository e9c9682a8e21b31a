#include "internal/service/report/workbook_io.h"

#include <algorithm>
#include <cstdlib>

#include "internal/service/report/chunked_insert.h"
#include "internal/service/report/column_value.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/decimal_text.h"
#include "pkg/utils/value.h"
#include "pkg/utils/date.h"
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
        if (auto st =
                (*w)->WriteRow({utils::XlsxCell::Text(utils::CleanCellText(s.error_prefix + head.error().Message()))});
            !st)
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
        if (s.cell)
          cells.push_back(s.cell(v));
        else if (s.decimal_as_text && v.type() == database::Value::Type::Decimal)
          cells.push_back(utils::XlsxCell::Text(utils::CleanCellText(v.Text())));
        else if (s.as_text)
          // A date that names no day (the zero date) is a missing one: an empty cell.
          cells.push_back(
              v.IsNull() || ((v.type() == database::Value::Type::Date || v.type() == database::Value::Type::DateTime) &&
                             !utils::YmdOf(v))
                  ? utils::XlsxCell{}
                  : utils::XlsxCell::Text(utils::CleanCellText(v.Text())));
        else
          cells.push_back(utils::CellOf(v));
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

Status WholeSheets(const std::vector<SheetWritten>& made) {
  for (const auto& s : made)
    if (s.truncated)
      return Fail(fmt::Sprintf("data %s melebihi batas baris satu sheet (%d baris)", s.sheet, s.data_rows));
  return {};
}

namespace {

bool TextColumn(const LiveColumn& c) {
  for (const char* p : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"}) {
    std::string_view t = c.type;
    if (t.starts_with(p) && (t.size() == std::string_view(p).size() || t[std::string_view(p).size()] == '('))
      return true;
  }
  return false;
}

bool NumberColumn(const LiveColumn& c) {
  std::string t = text::ToLower(c.type);
  for (const char* p :
       {"tinyint", "smallint", "mediumint", "bigint", "int", "decimal", "numeric", "float", "double", "real"})
    if (t.starts_with(p)) return true;
  return false;
}

bool DateColumn(const LiveColumn& c) {
  std::string t = text::ToLower(c.type);
  return t == "date" || t.starts_with("datetime") || t.starts_with("timestamp");
}

// A refused duplicate key in words a clerk can act on: the key's columns and
// value, which the sheet holds twice (the table was emptied first). nullopt for
// any other error.
std::optional<std::string> PlainDuplicate(database::Executor& tx, const TableRef& t, const Error& e) {
  if (!database::IsDuplicateKey(e)) return std::nullopt;
  // "Duplicate entry '<value>' for key '<key>'"; MySQL 8 names the key "<table>.<key>".
  const std::string& m = e.Message();
  const std::string entry = "Duplicate entry '", for_key = "' for key '";
  size_t v = m.find(entry), k = m.rfind(for_key);
  if (v == std::string::npos || k == std::string::npos || k < v + entry.size()) return std::nullopt;
  std::string value = m.substr(v + entry.size(), k - v - entry.size());
  std::string key = m.substr(k + for_key.size());
  if (!key.empty() && key.back() == '\'') key.pop_back();
  if (auto dot = key.rfind('.'); dot != std::string::npos) key = key.substr(dot + 1);
  std::vector<std::string> cols;
  {
    database::ExpectFailures optional;  // without the columns the key keeps its name
    auto rows = tx.Query(
        "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
        "INDEX_NAME = ? ORDER BY SEQ_IN_INDEX",
        t.schema, t.table, key);
    if (rows)
      for (const auto& r : *rows) cols.push_back(r[0].Text());
  }
  std::string named = cols.empty() ? "kunci " + key : cols.front();
  if (cols.size() > 1) {
    named = "(";
    for (size_t i = 0; i < cols.size(); ++i) named += (i ? ", " : "") + cols[i];
    named += ")";
  }
  return fmt::Sprintf("baris dengan %s %s muncul lebih dari sekali di sheet", named, value);
}

// One header cell: the column it names (nullopt: passed over).
struct HeaderCell {
  std::optional<size_t> column;  // index into the import's column list
};

// One sheet's rows into its table: the header names the columns, every later
// row is one insert.
class SheetImport {
 public:
  SheetImport(database::Executor& tx, const TableRef& t, const std::vector<LiveColumn>& live, const ImportRules& rules,
              bool* used)
      : tx_(tx), t_(t), live_(live), rules_(rules), used_(used) {
    *used_ = false;
  }

  // Whether the read is to stop before the next row.
  bool Stopped() const { return unknown_ || !write_error_; }
  size_t Width() const { return header_.size(); }

  // The header row, read up to the first unknown column (false: stop there).
  bool ReadHeader(const std::vector<std::string>& cells) {
    for (const auto& cell : cells) {
      std::string name = rules_.trim_header ? std::string(utils::TrimSpace(cell)) : cell;
      HeaderCell h;
      if (name.empty() && rules_.trim_header) {
        header_.push_back(h);
        continue;
      }
      auto col =
          std::find_if(live_.begin(), live_.end(), [&](const LiveColumn& c) { return text::EqualFold(c.name, name); });
      if (col == live_.end() && std::any_of(rules_.passed_over.begin(), rules_.passed_over.end(),
                                            [&](const std::string& p) { return text::EqualFold(p, name); })) {
        header_.push_back(h);
        continue;
      }
      if (col == live_.end()) {
        unknown_ = name;
        return false;
      }
      // A column named twice takes the first cell.
      auto seen = std::find(columns_.begin(), columns_.end(), &*col);
      if (seen == columns_.end()) {
        h.column = columns_.size();
        columns_.push_back(&*col);
      }
      header_.push_back(h);
    }
    return true;
  }

  // One data row (false: stop the read).
  bool ReadRow(int64_t row_num, const std::vector<std::string>& cells, const std::vector<bool>& held,
               const std::vector<std::string>& numbers) {
    if (!emptied_ && !BeginRows()) return false;
    RowCells row;
    if (!CellsOf(row_num, cells, held, numbers, row)) return false;
    // A row of blank cells only (cleared in a spreadsheet, its cells kept) holds no row.
    if (!row.any_value) return true;
    if (rules_.preview) {
      ++previewed_;
      return true;
    }
    if (auto st = out_->Add(row.names, std::move(row.values), row_num); !st) {
      write_error_ = st;
      return false;
    }
    return out_->failed() == 0;
  }

  // The rows stored, or why the sheet failed or was passed over.
  Result<int64_t> Outcome(const std::string& sheet, const Status& read, std::optional<std::string>* skipped) {
    if (!write_error_) return std::unexpected(write_error_.error());
    if (unknown_) {
      if (rules_.unknown_header_refuses)
        return Fail(fmt::Sprintf("sheet %s: kolom %s tidak ada di tabel %s", sheet, *unknown_, t_.table),
                    ErrorKind::Invalid);
      *skipped = fmt::Sprintf("kolom %s tidak ada di tabel", *unknown_);
      return int64_t{0};
    }
    if (!read) {
      // A sheet that breaks off part-way would import part of its rows.
      if (*used_) return Fail(fmt::Errorf("sheet %s: %w", sheet, read.error()));
      *skipped = "sheet tidak dapat dibaca: " + read.error().Message();
      return int64_t{0};
    }
    if (!out_) return int64_t{0};
    if (auto st = out_->Flush(); !st) return std::unexpected(st.error());
    if (out_->failed() > 0) {
      std::string first = out_->first()->Message();
      if (auto plain = PlainDuplicate(tx_, t_, *out_->first_cause()))
        first = out_->first_label() > 0 ? fmt::Sprintf("baris %d: %s", out_->first_label(), *plain) : *plain;
      return Fail(fmt::Sprintf("sheet %s: %s", sheet, first));
    }
    return rules_.preview ? previewed_ : out_->inserted();
  }

 private:
  struct RowCells {
    std::vector<std::string> names;
    std::vector<database::Param> values;
    bool any_value = false;  // a cell that is not blank
  };

  // At the first data row: the table is emptied (a preview writes nothing).
  bool BeginRows() {
    emptied_ = true;
    *used_ = true;
    if (!rules_.preview) {
      if (auto r = tx_.Exec("DELETE FROM " + t_.Qualified()); !r) {
        write_error_ = Fail(r.error());
        return false;
      }
    }
    // The import is all or nothing: rows after the first at fault are not read.
    out_.emplace(tx_, t_, /*stop_at_first=*/true);
    return true;
  }

  // The row's values by column (false: a cell was refused).
  bool CellsOf(int64_t row_num, const std::vector<std::string>& cells, const std::vector<bool>& held,
               const std::vector<std::string>& numbers, RowCells& row) {
    auto refuse = [&](size_t c, const std::string& why) {
      out_->Refuse(
          Error(fmt::Sprintf("kolom %s: %s", utils::ColumnLetters(static_cast<int>(c)), why), ErrorKind::Invalid),
          row_num);
      return false;
    };
    for (size_t c = 0; c < header_.size(); ++c) {
      const HeaderCell& h = header_[c];
      const std::string* cell = c < cells.size() ? &cells[c] : nullptr;
      const bool in_file = c < held.size() && held[c];
      std::string value;
      if (cell) value = rules_.trim_values ? std::string(utils::TrimSpace(*cell)) : *cell;
      if (!h.column) continue;
      const LiveColumn& col = *columns_[*h.column];
      // The lenient session would cut an over-long text to the column's width.
      if (!value.empty() && TextColumn(col)) {
        if (auto st = CheckColumnValue(col, nlohmann::json(value)); !st) return refuse(c, st.error().Message());
      }
      // A number is the number the cell holds, whatever its format shows
      // ("1,500.25" would be stored as 1); a text is read as a person types an
      // amount, never guessed.
      if (!value.empty() && NumberColumn(col)) {
        if (c < numbers.size() && !numbers[c].empty()) {
          value = numbers[c];
        } else if (auto typed = utils::ReadTypedAmount(value)) {
          value = std::move(*typed);
        } else {
          return refuse(c, fmt::Sprintf("nilai kolom %s tidak valid: '%s' bukan angka yang dikenali (titik pemisah "
                                        "ribuan, koma desimal; contoh: %s)",
                                        col.name, value, utils::kTypedAmountExample));
        }
        // Checked as the number it now is: its digits and the decimals its file writes.
        if (auto st = CheckColumnValue(col, nlohmann::json(std::strtod(value.c_str(), nullptr))); !st)
          return refuse(c, st.error().Message());
      }
      // The lenient session would store an impossible date as the zero date.
      if (!value.empty() && DateColumn(col)) {
        if (auto st = CheckColumnValue(col, nlohmann::json(value)); !st) return refuse(c, st.error().Message());
      }
      if (value.empty()) {
        // An empty text is a blank cell the file holds; a null has no cell.
        // A text column that takes no null gets the empty text either way.
        const bool text = TextColumn(col) && (in_file || !col.nullable);
        row.names.push_back(col.name);
        if (text)
          row.values.emplace_back(std::string());
        else
          row.values.emplace_back(nullptr);
        continue;
      }
      row.any_value = true;
      row.names.push_back(col.name);
      row.values.emplace_back(std::move(value));
    }
    return true;
  }

  database::Executor& tx_;
  const TableRef& t_;
  const std::vector<LiveColumn>& live_;
  const ImportRules& rules_;
  bool* used_;
  std::vector<HeaderCell> header_;
  std::vector<const LiveColumn*> columns_;
  std::optional<std::string> unknown_;
  std::optional<ChunkedInsert> out_;
  bool emptied_ = false;
  int64_t previewed_ = 0;
  Status write_error_;
};

// One sheet into its table, inside the import's transaction. Gives the rows
// stored; a failed row fails the import with the message named above. A sheet
// passed over with its table untouched sets `skipped` to why.
Result<int64_t> ImportSheet(database::Executor& tx, utils::XlsxReader& book, const std::string& sheet,
                            const TableRef& t, const std::vector<LiveColumn>& live, const ImportRules& rules,
                            bool* used, std::optional<std::string>* skipped) {
  SheetImport in(tx, t, live, rules, used);
  int64_t header_row = 0;
  int width = utils::kXlsxMaxColumns;
  Status read = book.ReadSheetHeld(
      sheet,
      [&](int64_t row_num, const std::vector<std::string>& cells, const std::vector<bool>& held,
          const std::vector<std::string>& numbers) -> bool {
        if (in.Stopped()) return false;
        if (header_row == 0) {
          header_row = row_num;
          if (!in.ReadHeader(cells)) return false;
          // Cells right of the header are never kept.
          width = static_cast<int>(in.Width());
          return true;
        }
        return in.ReadRow(row_num, cells, held, numbers);
      },
      &width);
  return in.Outcome(sheet, read, skipped);
}

// "<sheet> (<why>), ..."
std::string Listed(const std::vector<SkippedSheet>& sheets) {
  std::string out;
  for (const auto& s : sheets) out += (out.empty() ? "" : ", ") + s.sheet + " (" + s.reason + ")";
  return out;
}

// Why an import filled no table, naming every sheet of the workbook: those
// passed over with their reason, and those of a table without a data row.
std::string NothingImported(const std::vector<SkippedSheet>& skipped, const std::vector<std::string>& without_rows) {
  if (without_rows.empty()) {
    if (skipped.empty()) return "tidak ada sheet yang cocok dengan tabel laporan; berkas tidak memuat sheet";
    return "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: " + Listed(skipped);
  }
  std::string names;
  for (const auto& s : without_rows) names += (names.empty() ? "" : ", ") + s;
  std::string msg = "tidak ada baris yang diimpor: sheet " + names + " tidak memuat baris data";
  if (!skipped.empty()) msg += "; sheet dilewati: " + Listed(skipped);
  return msg;
}

}  // namespace

Result<ImportSummary> ImportSheets(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                   const ImportRules& rules) {
  ImportSummary sum;
  std::vector<std::string> without_rows;
  auto tx = db.Begin();
  if (!tx) return std::unexpected(tx.error());
  for (const auto& sheet : book.SheetNames()) {
    auto t = target(sheet);
    if (!t) {
      sum.skipped.push_back({sheet, "bukan tabel laporan"});
      continue;
    }
    auto live = LiveColumns(**tx, *t);
    if (!live) return std::unexpected(live.error());
    if (live->empty()) {
      sum.skipped.push_back({sheet, "tabel tidak ada"});
      continue;
    }
    if (rules.file_layout) ApplyFileLayout(*live, rules.file_layout(sheet));
    bool used = false;
    std::optional<std::string> skipped;
    auto n = ImportSheet(**tx, book, sheet, *t, *live, rules, &used, &skipped);
    if (!n) return std::unexpected(n.error());  // rolled back as the transaction goes
    if (skipped) {
      sum.skipped.push_back({sheet, std::move(*skipped)});
      continue;
    }
    if (!used) {
      without_rows.push_back(sheet);
      continue;
    }
    ++sum.tables;
    sum.rows += *n;
    ImportedTable done{sheet, t->table, *n};
    if (rules.preview) {
      auto held = (*tx)->QueryRow("SELECT COUNT(*) FROM " + t->Qualified());
      if (!held) return std::unexpected(held.error());
      done.rows_before = *held ? (**held)[0].AsInt() : 0;
    }
    sum.filled.push_back(std::move(done));
  }
  // Nothing was written; an answer of success would say the workbook was taken.
  if (sum.tables == 0) return Fail(NothingImported(sum.skipped, without_rows), ErrorKind::Invalid);
  if (rules.preview) return sum;  // nothing was written; the transaction ends unused
  if (auto st = (*tx)->Commit(); !st) return std::unexpected(st.error());
  return sum;
}

Result<ImportSummary> ImportWorkbook(database::DB& db, utils::XlsxReader& book, const SheetTarget& target,
                                     const ImportRules& rules, std::string_view tag) {
  auto done = ImportSheets(db, book, target, rules);
  if (!done) {
    logger::Printf("❌ [%s] Import Excel gagal: %v", tag, done.error());
    return Fail("Import Excel gagal: " + done.error().Message(), done.error().Kind());
  }
  logger::Printf("✅ [%s] Import Excel selesai: %d tabel, %d baris", tag, done->tables, done->rows);
  for (const auto& s : done->skipped) logger::Printf("⚠️ [%s] Sheet %s dilewati: %s", tag, s.sheet, s.reason);
  return done;
}

Result<ImportSummary> ImportReportWorkbook(const DbContext& ctx, const Lifecycle& lc, utils::XlsxReader& book,
                                           std::string_view prefix,
                                           const std::function<bool(std::string_view)>& is_table,
                                           const ImportRules& rules, std::string_view tag) {
  auto conn = Connection(ctx);
  if (!conn) return Fail(conn.error());
  if (!prefix.empty())
    if (auto st = lc.CheckRequestPrefix(**conn, prefix); !st) return std::unexpected(st.error());
  auto target = [&](const std::string& sheet) -> std::optional<TableRef> {
    std::string name(utils::TrimSpace(sheet));
    if (!is_table(name)) return std::nullopt;
    if (prefix.empty()) return TableRef{ctx.main_name, name};
    return TableRef{ctx.pelaporan_name, std::string(prefix) + "_" + name};
  };
  return ImportWorkbook(**conn, book, target, rules, tag);
}

std::string ImportedMessage(const ImportSummary& sum, std::string_view done) {
  if (sum.skipped.empty()) return std::string(done);
  std::string head(done);
  if (!head.empty() && head.back() == '.') head.pop_back();
  return fmt::Sprintf("%s untuk %d sheet; %d sheet dilewati: %s", head, sum.tables,
                      static_cast<int64_t>(sum.skipped.size()), Listed(sum.skipped));
}

}  // namespace tarvik::service::report
