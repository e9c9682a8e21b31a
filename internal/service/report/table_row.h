// A report table's record built by column name. The columns are those of the
// table's one definition (a tablemap::TableDef: a SLIK segment's layout, an
// OBOX form's registry entry); a builder sets each by its name and the writer
// binds each value to the column of that name, so the order a builder sets them
// in never matters. A name the definition lacks, or a column left unset, makes
// the row fail naming the column and the table: such a row is never written.
//
// A RowShape is built once per table and only read afterwards; rows are owned
// by one thread at a time.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/database/value.h"
#include "pkg/errors/error.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::service::report {

class RowShape;

// A column of a shape found once by its name, for a builder that sets the same
// columns on many rows: a name the definition lacks has no position and fails
// each row it is set on, as Set by that name would, and so does a row of
// another shape.
struct ColumnAt {
  std::string_view name;  // the builder's own text, outliving the rows
  std::optional<std::size_t> at;
  const RowShape* shape = nullptr;
};

// The columns of one report table in definition order.
class RowShape {
 public:
  // Rows mark which columns they hold in a fixed-size set.
  static constexpr std::size_t kMaxColumns = 128;

  // `code` names the table in a row's errors ("D01", "Form CR006").
  RowShape(std::string code, const tablemap::TableDef& def);

  const std::string& Code() const { return code_; }
  std::size_t size() const { return names_.size(); }
  const std::string& Name(std::size_t i) const { return names_[i]; }
  // The name in lower case, as the catalogue's column names are compared.
  const std::string& LowerName(std::size_t i) const { return lower_[i]; }
  // A DATE column.
  bool IsDate(std::size_t i) const { return date_[i]; }
  // One of the definition's key columns (`Key`), the table's unique key.
  bool IsKey(std::size_t i) const { return key_[i]; }
  // The position of `name` (ASCII letter case ignored); nullopt when the definition lacks it.
  std::optional<std::size_t> Index(std::string_view name) const;
  // No two columns share a name (letter case ignored).
  bool Distinct() const { return distinct_; }
  // `name` with its position, looked up once.
  ColumnAt At(std::string_view name) const { return {name, Index(name), this}; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string code_;
  std::vector<std::string> names_, lower_;
  std::vector<bool> date_, key_;
  bool distinct_ = true;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// One record of a table, its values held in definition order.
class TableRow {
 public:
  explicit TableRow(const RowShape& shape) : shape_(&shape), values_(shape.size()) {}
  // The same over `storage`, the values of an earlier row: its memory is reused.
  TableRow(const RowShape& shape, std::vector<database::Param> storage) : shape_(&shape), values_(std::move(storage)) {
    values_.assign(shape.size(), database::Param{});
  }

  // Sets the column `name`; the last value set for a column stands.
  TableRow& Set(std::string_view name, database::Param value);
  // The same for a column of this row's shape found beforehand.
  TableRow& Set(const ColumnAt& column, database::Param value);
  // Fails "kolom <name> tidak dikenal di <code>" for the first name set that the
  // definition lacks, else "kolom <name> di <code> tidak diisi" for the first
  // column in definition order left unset.
  Status Complete() const;
  // The values in definition order.
  std::vector<database::Param>& Values() { return values_; }
  const std::vector<database::Param>& Values() const { return values_; }

 private:
  const RowShape* shape_;
  std::vector<database::Param> values_;
  std::bitset<RowShape::kMaxColumns> set_;
  std::size_t next_ = 0;  // the column after the one set last
  std::string unknown_;   // the first name set that the definition lacks
};

// "INSERT INTO <table> (`c1`, `c2`, …) VALUES " over the definition's columns,
// `id` first when `with_id`; `table` is quoted already.
std::string RowInsertHead(const RowShape& shape, const std::string& table, bool with_id = false);

// Complete, its failure prefixed "baris id <id>: ".
Status CompleteNumberedRow(int64_t id, const TableRow& row);

// Appends `id` and the row's values to `args` in the order of RowInsertHead
// with ids; fails as CompleteNumberedRow, appending nothing.
Status BindNumberedRow(int64_t id, TableRow& row, std::vector<database::Param>& args);

}  // namespace tarvik::service::report
