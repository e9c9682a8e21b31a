/*
 * Gives the SCV computations their common steps: finding the table to write, turning streamed
 * values into text or numbers, checking dates, inserting batches and loading reference maps. The
 * value helpers keep no state and answer bad dates with an empty text or false, so one odd row
 * does not end a run. Insert failures go back to the caller, while failed reference loads are only
 * logged.
 */
#include "internal/service/scv/scv_task.h"

#include <chrono>
#include <cmath>

#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {

// A work copy wins over the report's own table, so a task writes to the right place without
// knowing which one it was given.
std::string TaskEnv::Target(std::string_view table) const {
  if (auto it = work.find(table); it != work.end()) return it->second;
  return database::Qualified(db.pelaporan_name, prefix + "_" + std::string(table));
}

std::string Cell(const database::Row& row, std::string_view column) {
  const auto& v = row[column];
  switch (v.type()) {
    case database::Value::Type::Null:
      return "";
    case database::Value::Type::Date:
    case database::Value::Type::DateTime: {
      std::string d = v.Text().substr(0, 10);
      // Catches year 0000 as well as a zero month or day: 2024-00-15 and 2024-05-00 both give an
      // empty text.
      if (d.rfind("0000", 0) == 0 || d.find("-00") != std::string::npos) return "";
      return d;
    }
    default:
      return std::string(text::Trim(utils::ToString(v)));
  }
}

double Number(const database::Row& row, std::string_view column) { return utils::ToFloat64(row[column]); }

int64_t RoundInt(double v) { return static_cast<int64_t>(std::llround(v)); }

namespace {
bool RealDate(int y, int m, int d) {
  // The lower bounds are tested before the casts to unsigned, which would turn a negative number
  // into a large one. ok() then settles month lengths and leap years: 2023-02-29 fails, 2024-02-29
  // passes.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  using namespace std::chrono;
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}
bool Digits(std::string_view s) { return !s.empty() && text::AllDigits(s); }
// Expects digits only, so callers test with Digits first. They pass at most four, which cannot
// overflow.
int Int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}
}  // namespace

// On false, ymd8 is left untouched; it may be null when only the check is wanted.
bool ReadIsoDate(std::string_view s, std::string* ymd8) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!Digits(y) || !Digits(m) || !Digits(d) || !RealDate(Int(y), Int(m), Int(d))) return false;
  if (ymd8) *ymd8 = std::string(y) + std::string(m) + std::string(d);
  return true;
}

bool ReadCompactDate(std::string_view s) {
  return s.size() == 8 && Digits(s) && RealDate(Int(s.substr(0, 4)), Int(s.substr(4, 2)), Int(s.substr(6, 2)));
}

Status InsertBatch(database::PreparedInserts& ins, const std::string& head,
                   const std::vector<std::vector<database::Param>>& rows) {
  if (auto res = ins.InsertRows(head, rows); !res) return std::unexpected(res.error());
  return {};
}

Status InsertBatch(InsertLanes& lanes, const std::string& head, const std::vector<std::vector<database::Param>>& rows) {
  return lanes.Run([&](database::PreparedInserts& ins) { return InsertBatch(ins, head, rows); });
}

void Tolerated(database::Executor& db, const std::string& sql) {
  // Declared before the statement so that it is in force while Exec runs, and it ends with this
  // function.
  database::ExpectFailures tolerated;
  if (auto r = db.Exec(sql); !r) return;  // the task fails on its own when the table is missing
}

}  // namespace tarvik::service::scv

namespace tarvik::service::scv {

RefMaps LoadRefs(RefMappingManager& ref, const RefNeeds& needs) {
  RefMaps maps;
  if (auto st = ref.Load(needs, &maps); !st)
    logger::Printf("⚠️ [SCV] Gagal memuat mapping referensi: %v", st.error());
  return maps;
}

}  // namespace tarvik::service::scv
