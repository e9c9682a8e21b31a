/*
 * Gives the interbank workers parameter reads, a generation probe and batched inserts. InsertRows
 * builds one statement with placeholders per slice and binds the values in row order; a failure is
 * recorded in the caller's JobWrites and the loop moves on to the next slice.
 */
#include "internal/service/lapbul/interbank_common.h"

#include <algorithm>

#include "internal/service/lapbul/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::lapbul::antarbank {

std::string Param(WorkerService& ws, std::string_view key) {
  return ws.SysParam() ? ws.SysParam()->GetVal(key) : std::string();
}

bool Gen2(WorkerService& ws, database::Executor& db, const report::DbContext& ctx) {
  return utils::IsPQAGen2(&db, ctx.main_name,
                          {Param(ws, "LBI_VARIAN_PQA"), Param(ws, "SYS_KODE_VARIAN_PQA"), Param(ws, "OBX_VARIAN_PQA")});
}

// Each row has to hold exactly width values, and width must be at least 1 because MaxRows divides
// by it. No rows means no statement and a result of true.
bool InsertRows(database::Executor& db, report::JobWrites& writes, std::string_view step, const std::string& head,
                const std::string& tail, size_t width, const std::vector<std::vector<database::Param>>& rows,
                size_t slice, const DateColumns* dates) {
  // With width 20 the limit is 65535 / 20 = 3276 rows, so a slice of 5000 shrinks to 3276; a slice
  // of 0 becomes 1, without which the loop would never advance.
  slice = std::max<size_t>(1, std::min(slice, MaxRows(width)));
  std::string group = "(";
  for (size_t i = 0; i < width; ++i) group += i ? ",?" : "?";
  group += ")";
  bool ok = true;
  for (size_t start = 0; start < rows.size(); start += slice) {
    size_t n = std::min(slice, rows.size() - start);
    std::string sql = head;
    sql.reserve(head.size() + n * (group.size() + 1) + tail.size());
    std::vector<database::Param> args;
    args.reserve(n * width);
    for (size_t i = 0; i < n; ++i) {
      if (i) sql += ",";
      sql += group;
      if (!dates) {
        args.insert(args.end(), rows[start + i].begin(), rows[start + i].end());
        continue;
      }
      // Works on a copy, since rows is const and NullMissing changes the row in place.
      std::vector<database::Param> row = rows[start + i];
      dates->NullMissing(row);
      args.insert(args.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    }
    sql += tail;
    auto r = db.ExecV(sql, args);
    if (!r) {
      writes.Record(step, r.error());
      ok = false;
    }
  }
  return ok;
}

std::string JoinColumns(const std::vector<std::string>& cols) {
  std::string out;
  for (const auto& c : cols) {
    if (!out.empty()) out += ", ";
    out += c;
  }
  return out;
}

}  // namespace tarvik::service::lapbul::antarbank
