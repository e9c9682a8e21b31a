/*
 * Turns rows set by column name into multi-row inserts. FormShape finds a code's columns,
 * FormInsert builds the SQL and binds the values, and FormBatch gathers bound rows until a
 * statement is full. The placeholder groups in a statement must match the rows bound for it, so
 * FormBatch counts and resets both together.
 */
#include "internal/service/obox/form_row.h"

#include <algorithm>
#include <map>

#include "internal/service/obox/form_registry.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {

const report::RowShape& FormShape(std::string_view code) {
  // FormInsert keeps a pointer to the shape it gets here; it stays valid because the map is static
  // and unchanged once built.
  static const std::map<std::string, report::RowShape, std::less<>> shapes = [] {
    std::map<std::string, report::RowShape, std::less<>> out;
    for (const auto& f : Forms())
      if (!f.columns.empty())
        out.emplace(f.code, report::RowShape("Form " + text::ToUpper(f.code), tablemap::TableDef{f.table, f.columns}));
    return out;
  }();
  static const report::RowShape none("form tanpa tabel", tablemap::TableDef{});
  auto it = shapes.find(text::ToLower(code));
  return it != shapes.end() ? it->second : none;
}

FormInsert::FormInsert(std::string_view code, std::string table, bool with_id)
    : shape_(&FormShape(code)), head_(report::RowInsertHead(*shape_, table, with_id)), with_id_(with_id) {
  const std::size_t n = shape_->size() + (with_id ? 1 : 0);
  group_ = "(";
  group_ += database::Placeholders(n);
  group_ += ")";
}

std::string FormInsert::Statement(std::size_t rows) const {
  std::string sql = head_;
  for (std::size_t i = 0; i < rows; ++i) sql += (i ? ", " : "") + group_;
  return sql;
}

Status FormInsert::Bind(FormRow& row, std::vector<database::Param>& args, std::optional<int64_t> id) const {
  // Checked before anything is appended, so a failed row leaves the values of earlier rows in
  // `args` intact.
  if (auto st = row.Complete(); !st) return st;
  // A missing id is bound as NULL to keep the values level with the placeholders.
  if (with_id_) args.emplace_back(id ? database::Param(*id) : database::Param(nullptr));
  for (auto& v : row.Values()) args.push_back(std::move(v));
  return {};
}

Status FormInsert::Insert(database::Executor& db, report::JobWrites& writes, std::string_view step,
                          FormRow& row) const {
  std::vector<database::Param> args;
  args.reserve(shape_->size() + 1);
  if (auto st = Bind(row, args); !st) return st;
  writes.Check(step, db.ExecV(Statement(), args));
  return {};
}

std::size_t FormInsert::BatchRows() const {
  constexpr std::size_t kMaxPlaceholders = 65535;
  const std::size_t per_row = shape_->size() + (with_id_ ? 1 : 0);
  // With 200 placeholders per row, 65535 / 200 gives 327 rows; with 20 the limit stays 400. The
  // inner max avoids dividing by zero for a shape without columns.
  return std::max<std::size_t>(1, std::min(kBatchRows, kMaxPlaceholders / std::max<std::size_t>(1, per_row)));
}

FormBatch::FormBatch(const FormInsert& insert, database::Executor& db, report::JobWrites& writes, std::string step)
    : insert_(insert), db_(db), writes_(writes), step_(std::move(step)) {}

Status FormBatch::Add(FormRow& row, std::optional<int64_t> id) {
  if (auto st = insert_.Bind(row, args_, id); !st) return st;
  if (++rows_ >= insert_.BatchRows()) Flush();
  return {};
}

void FormBatch::Flush() {
  // With no rows the statement would end without a values group.
  if (rows_ == 0) return;
  writes_.Check(step_, db_.ExecV(insert_.Statement(rows_), args_));
  args_.clear();
  rows_ = 0;
}

}  // namespace tarvik::service::obox
