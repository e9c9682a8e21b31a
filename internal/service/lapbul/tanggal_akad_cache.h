// Contract end dates of a report's Form 06 rows, carried across the emptying of
// that table at the start of a Form 06 run so that dates users corrected survive
// the recomputation.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "internal/service/report/db_context.h"
#include "pkg/errors/error.h"

namespace tarvik::service::lapbul {

// Safe for concurrent use. A prefix's map is complete before it is stored and
// never changed afterwards.
class LapbulTanggalAkadAkhirCache {
 public:
  // Reads the core account (no_rekening_cbs) and tanggal_akad_akhir of the
  // prefix's Form 06 rows that have both and stores them under the prefix,
  // replacing what was held; Form 06 looks the dates up by the core account. A
  // missing table stores an empty map; any other failed read is returned (the
  // form must not be emptied then: the corrected dates would be lost).
  Status Preload(const report::DbContext& ctx, std::string_view prefix);
  // The stored date of the core account, as the table held it.
  std::pair<std::string, bool> Get(std::string_view prefix, std::string_view no_rekening_cbs) const;
  void Clear(std::string_view prefix);

 private:
  using DateMap = std::map<std::string, std::string, std::less<>>;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const DateMap>, std::less<>> cache_;
};

}  // namespace tarvik::service::lapbul
