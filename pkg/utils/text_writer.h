// The regulator text files: one line per row, the fields of a layout in layout
// order, joined by a separator, each line ended by CR LF. Each module passes its
// own field formatting by type word.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::utils {

// One field's text from its value (null when the row lacks the column) and the
// column's type word ("string", "number", "decimal", "decimal2", "decimalkoma",
// "date"). The column's name is given for the few columns a module treats apart.
using FieldFormatter =
    std::function<std::string(const database::Value& value, std::string_view type, std::string_view column)>;

struct TextLineOptions {
  // The line layout; null or without columns, lines hold the row's own columns.
  const tablemap::TableDef* layout = nullptr;
  // Which of the row's own columns a line without layout holds (all when unset).
  std::function<bool(std::string_view column)> fallback_include;
  // The type word of those columns.
  std::string fallback_type = "string";
  // A field that depends on other columns of its row: given the row, the
  // field's value and column, a text replaces the type's formatting; nullopt
  // leaves the field to `format`.
  std::function<std::optional<std::string>(const database::Row& row, const database::Value& value,
                                           std::string_view column)>
      row_field;
  std::string separator = "|";
  // Written before each row's line (a file whose line ends lead its rows).
  std::string line_start;
  // A non-empty last field that itself ends with the separator loses that one
  // final separator.
  bool trim_final_separator = false;
  std::string line_end = "\r\n";
};

// The columns left out of a line without layout in most modules: id,
// deskripsi, and any name containing "cbs" (letter case ignored).
bool IsDefaultTextColumn(std::string_view column);

// Writes lines to a stream it does not own. One writer serves one table: the
// match of layout columns to result columns is made once per result.
class TextFileWriter {
 public:
  TextFileWriter(std::ostream& out, TextLineOptions opts, FieldFormatter format);

  // One row as one line.
  void WriteLine(const database::Row& row);
  // A line of its own (a header line), with the line end added.
  void WriteText(std::string_view line);
  int64_t Lines() const { return lines_; }
  // False once the stream failed.
  bool ok() const { return static_cast<bool>(out_); }

 private:
  struct Field {
    std::optional<size_t> index;  // in the row; nullopt when the row lacks it
    std::string type, column;
  };
  void Prepare(const database::Row& row);

  std::ostream& out_;
  TextLineOptions opts_;
  FieldFormatter format_;
  bool prepared_ = false;
  std::vector<std::string> prepared_for_;  // the result columns fields_ was matched to
  std::vector<Field> fields_;
  int64_t lines_ = 0;
};

}  // namespace tarvik::utils
