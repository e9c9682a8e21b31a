/*
 * Builds the text of a segment's upsert in a single pass over its columns, which keeps the column
 * list and the placeholders in the same order.
 */
#include "internal/service/slik/segment_row.h"

#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::slik {

SegmentInsert MakeSegmentInsert(const SegmentShape& shape, const std::string& table) {
  SegmentInsert out;
  std::string cols = "`id`", upd;
  out.group = "?";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const std::string& name = shape.Name(i);
    const std::string q = database::Quote(name);
    cols += ", " + q;
    out.group += shape.IsDate(i) ? ",NULLIF(?, '')" : ",?";
    // The comma depends on upd being empty, not on i, because leading columns may be keys and add
    // nothing.
    if (!shape.IsKey(i)) upd += (upd.empty() ? "" : ", ") + q + " = VALUES(" + q + ")";
  }
  out.head = "INSERT INTO " + table + " (" + cols + ") VALUES ";
  out.tail = " ON DUPLICATE KEY UPDATE " + upd;
  return out;
}

}  // namespace tarvik::service::slik
