/*
 * Builds each row's line in memory and hands it to the stream in one write. WriteLine first has
 * Prepare settle which result columns make up the line and in what order, and that plan is kept as
 * long as the column names stay the same. A field's text comes from row_field when it gives one,
 * else from the module's formatter.
 */
#include "pkg/utils/text_writer.h"

#include <algorithm>
#include <cctype>

#include "pkg/text/text.h"

namespace tarvik::utils {

bool IsDefaultTextColumn(std::string_view column) {
  std::string c = text::ToLower(column);
  return c != "id" && c != "deskripsi" && c.find("cbs") == std::string::npos;
}

TextFileWriter::TextFileWriter(std::ostream& out, TextLineOptions opts, FieldFormatter format)
    : out_(out), opts_(std::move(opts)), format_(std::move(format)) {}

void TextFileWriter::Prepare(const database::Row& row) {
  const auto& names = row.ColumnNames();
  // Names are compared in order too: the same columns in another order need a new match, as the
  // stored indexes would point at the wrong values.
  if (prepared_ && prepared_for_ == names) return;
  prepared_ = true;
  prepared_for_ = names;
  fields_.clear();
  if (opts_.layout != nullptr && !opts_.layout->Columns.empty()) {
    auto match = tablemap::MatchColumns(*opts_.layout, names);
    for (size_t i = 0; i < match.size(); ++i)
      fields_.push_back({match[i], opts_.layout->Columns[i].Type, opts_.layout->Columns[i].Name});
    return;
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (!opts_.fallback_include || opts_.fallback_include(names[i]))
      fields_.push_back({i, opts_.fallback_type, names[i]});
}

void TextFileWriter::WriteLine(const database::Row& row) {
  Prepare(row);
  static const database::Value kNull;
  std::string line = opts_.line_start;
  size_t last_start = line.size();
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) line += opts_.separator;
    last_start = line.size();
    const Field& f = fields_[i];
    // A layout column the row lacks still gets its field, made from a null value, so the fields
    // after it don't shift.
    const database::Value& v = f.index ? row[*f.index] : kNull;
    if (opts_.row_field) {
      if (auto own = opts_.row_field(row, v, f.column)) {
        line += *own;
        continue;
      }
    }
    line += format_(v, f.type, f.column);
  }
  // With "|" as separator, "x|abc|" whose last field is "abc|" becomes "x|abc". An empty last
  // field leaves "x|" whole, because the line then ends at last_start and that separator divides
  // two fields.
  const std::string& sep = opts_.separator;
  if (opts_.trim_final_separator && !sep.empty() && line.size() > last_start && line.size() >= sep.size() &&
      line.compare(line.size() - sep.size(), sep.size(), sep) == 0)
    line.resize(line.size() - sep.size());
  line += opts_.line_end;
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  ++lines_;
}

void TextFileWriter::WriteText(std::string_view line) {
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.write(opts_.line_end.data(), static_cast<std::streamsize>(opts_.line_end.size()));
  ++lines_;
}

}  // namespace tarvik::utils
