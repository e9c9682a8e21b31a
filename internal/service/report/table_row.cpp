/*
 * Holds one record in definition order while builders set it by name. RowShape maps names to
 * positions, TableRow stores each value at its position and marks it, and a bad name is only
 * remembered until Complete reports it. Binding runs that check first, then hands the values over
 * in the column order RowInsertHead wrote.
 */
#include "internal/service/report/table_row.h"

#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

RowShape::RowShape(std::string code, const tablemap::TableDef& def) : code_(std::move(code)) {
  for (const auto& c : def.Columns) {
    // With a repeated name the first position stays in the index, and the cleared flag turns off
    // the shortcut in TableRow::Set, so both ways of setting reach the same column.
    if (!index_.emplace(text::ToLower(c.Name), names_.size()).second) distinct_ = false;
    names_.push_back(c.Name);
    lower_.push_back(text::ToLower(c.Name));
    date_.push_back(c.Type == tablemap::kTypeDate);
    key_.push_back(c.Key);
  }
}

std::optional<std::size_t> RowShape::Index(std::string_view name) const {
  // The keys are lower case, so this lookup finds only names already written that way; the next
  // one lowers the name first.
  if (auto it = index_.find(name); it != index_.end()) return it->second;
  // Builders spell names as the definition does; other spellings are rare.
  if (auto it = index_.find(text::ToLower(std::string(name))); it != index_.end()) return it->second;
  return std::nullopt;
}

TableRow& TableRow::Set(std::string_view name, database::Param value) {
  // Builders mostly set a table's columns in its definition's order: the
  // column after the last one set is compared before the name is hashed.
  if (next_ < shape_->size() && shape_->Name(next_) == name && shape_->Distinct())
    return Set(ColumnAt{name, next_, shape_}, std::move(value));
  return Set(shape_->At(name), std::move(value));
}

TableRow& TableRow::Set(const ColumnAt& column, database::Param value) {
  const auto& i = column.at;
  // The shape is compared because a position from another shape could be in range here and land on
  // the wrong column.
  if (!i || *i >= RowShape::kMaxColumns || column.shape != shape_) {
    if (unknown_.empty()) unknown_ = std::string(column.name);
    return *this;
  }
  values_[*i] = std::move(value);
  set_.set(*i);
  next_ = *i + 1;
  return *this;
}

Status TableRow::Complete() const {
  if (!unknown_.empty()) return Fail(fmt::Sprintf("kolom %s tidak dikenal di %s", unknown_, shape_->Code()));
  if (set_.count() == shape_->size()) return {};
  // A column at position 128 or beyond can never be marked, so a row of a wider shape fails here
  // even when each column was set.
  for (std::size_t i = 0; i < shape_->size(); ++i)
    if (i >= RowShape::kMaxColumns || !set_.test(i))
      return Fail(fmt::Sprintf("kolom %s di %s tidak diisi", shape_->Name(i), shape_->Code()));
  return {};
}

std::string RowInsertHead(const RowShape& shape, const std::string& table, bool with_id) {
  std::string cols = with_id ? "`id`" : "";
  for (std::size_t i = 0; i < shape.size(); ++i) cols += (cols.empty() ? "" : ", ") + database::Quote(shape.Name(i));
  return "INSERT INTO " + table + " (" + cols + ") VALUES ";
}

Status CompleteNumberedRow(int64_t id, const TableRow& row) {
  if (auto st = row.Complete(); !st) return Fail(fmt::Sprintf("baris id %d: %s", id, st.error().Message()));
  return {};
}

Status BindNumberedRow(int64_t id, TableRow& row, std::vector<database::Param>& args) {
  if (auto st = CompleteNumberedRow(id, row); !st) return st;
  args.emplace_back(id);
  // The values are moved out while their marks stay, so Complete would still pass afterwards: bind
  // a row once.
  for (auto& v : row.Values()) args.push_back(std::move(v));
  return {};
}

}  // namespace tarvik::service::report
