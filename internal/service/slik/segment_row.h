// A segment record built by column name, and the statement that writes such
// records. The columns are those of the segment's definition
// (tablemap::SlikSegments()); a builder sets each by its name and the writer
// binds each value to the column of that name, so the order a builder sets them
// in never matters. A name the definition lacks, or a column left unset, makes
// the row's binding fail naming the column: such a row is never written.
//
// A SegmentShape is built once per segment and only read afterwards; rows are
// owned by one thread at a time.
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

namespace tarvik::service::slik {

// The columns of one segment table in definition order.
class SegmentShape {
 public:
  // Rows mark which columns they hold in a fixed-size set.
  static constexpr std::size_t kMaxColumns = 128;

  SegmentShape(std::string code, const tablemap::TableDef& def);

  const std::string& Code() const { return code_; }
  std::size_t size() const { return names_.size(); }
  const std::string& Name(std::size_t i) const { return names_[i]; }
  // The name in lower case, as the catalogue's column names are compared.
  const std::string& LowerName(std::size_t i) const { return lower_[i]; }
  // A DATE column: an empty value is written as NULL.
  bool IsDate(std::size_t i) const { return date_[i]; }
  // One of the definition's key columns (`Key`), the table's unique key.
  bool IsKey(std::size_t i) const { return key_[i]; }
  // The position of `name` (ASCII letter case ignored); nullopt when the definition lacks it.
  std::optional<std::size_t> Index(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string code_;
  std::vector<std::string> names_, lower_;
  std::vector<bool> date_, key_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// One record of a segment, its values held in definition order.
class SegmentRow {
 public:
  explicit SegmentRow(const SegmentShape& shape) : shape_(&shape), values_(shape.size()) {}

  // Sets the column `name`; the last value set for a column stands.
  SegmentRow& Set(std::string_view name, database::Param value);
  // Fails "kolom <name> tidak dikenal di <code>" for the first name set that the
  // definition lacks, else "kolom <name> di <code> tidak diisi" for the first
  // column in definition order left unset.
  Status Complete() const;
  // The values in definition order.
  std::vector<database::Param>& Values() { return values_; }
  const std::vector<database::Param>& Values() const { return values_; }

 private:
  const SegmentShape* shape_;
  std::vector<database::Param> values_;
  std::bitset<SegmentShape::kMaxColumns> set_;
  std::string unknown_;  // the first name set that the definition lacks
};

// The parts of the INSERT … ON DUPLICATE KEY UPDATE of a segment's rows into
// `table` (quoted already): `id` and the definition's columns, each row's group
// of placeholders (dates as NULLIF(?, '')) and the duplicate-key assignments.
// A record whose key the table holds already (a debtor's second loan) sets
// every column of that row but `id` and the key columns: the later record's
// values stand, and the row keeps the key and number it was first written with.
struct SegmentInsert {
  std::string head;   // "INSERT INTO t (`id`, `c1`, …) VALUES "
  std::string group;  // "?,?,NULLIF(?, ''),…" for one row
  std::string tail;   // " ON DUPLICATE KEY UPDATE …"
};
SegmentInsert MakeSegmentInsert(const SegmentShape& shape, const std::string& table);

// Appends the row's id and values to `args` in the statement's column order;
// fails as SegmentRow::Complete (naming the row's id), appending nothing.
Status BindSegmentRow(int64_t id, SegmentRow& row, std::vector<database::Param>& args);

}  // namespace tarvik::service::slik
