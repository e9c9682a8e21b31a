/*
 * Fills, reads and drops a per-prefix map from core account to contract end date, taken from the
 * rows of one report table. A preload builds its map without the lock and then swaps it in under
 * an exclusive lock, while lookups share the lock. A date can be found only after a preload of the
 * same prefix.
 */
#include "internal/service/lapbul/tanggal_akad_cache.h"

#include <mutex>

#include "internal/service/lapbul/lapbul_service.h"
#include "pkg/database/server_errors.h"

namespace tarvik::service::lapbul {

Status LapbulTanggalAkadAkhirCache::Preload(const report::DbContext& ctx, std::string_view prefix) {
  auto m = std::make_shared<DateMap>();
  const auto& lc = LapbulLifecycle();
  if (ctx.db && lc.PrefixWellFormed(prefix)) {
    // Keyed by the core account, which is what Form 06 looks the dates up by: the
    // reported account may differ from it (SLIK numbers, cleaned characters).
    database::ExpectFailures missing_table_is_empty;  // any other failure is returned
    auto st = ctx.db->QueryEach("SELECT no_rekening_cbs, tanggal_akad_akhir FROM " +
                                    lc.ReportTable(ctx, prefix, "lbi_2018_06") +
                                    " WHERE tanggal_akad_akhir IS NOT NULL AND tanggal_akad_akhir <> ''",
                                [&](const database::Row& row) {
                                  const auto& rek = row["no_rekening_cbs"];
                                  const auto& tgl = row["tanggal_akad_akhir"];
                                  if (!rek.IsNull() && !rek.Text().empty() && !tgl.IsNull())
                                    (*m)[rek.Text()] = tgl.Text();
                                  return true;
                                });
    // Returning here leaves the map held for the prefix as it was. With no database or a malformed
    // prefix the read is skipped and an empty map is stored, so every lookup for that prefix
    // misses.
    if (!st && !database::IsMissingTable(st.error())) return st;
  }
  std::unique_lock lock(mu_);
  cache_[std::string(prefix)] = std::move(m);
  return {};
}

// Gives {"", false} both for a prefix not loaded and for an account without a date, so a caller
// cannot tell them apart.
std::pair<std::string, bool> LapbulTanggalAkadAkhirCache::Get(std::string_view prefix,
                                                              std::string_view no_rekening) const {
  std::shared_lock lock(mu_);
  auto it = cache_.find(prefix);
  if (it == cache_.end()) return {"", false};
  auto d = it->second->find(no_rekening);
  if (d == it->second->end()) return {"", false};
  return {d->second, true};
}

void LapbulTanggalAkadAkhirCache::Clear(std::string_view prefix) {
  std::unique_lock lock(mu_);
  if (auto it = cache_.find(prefix); it != cache_.end()) cache_.erase(it);
}

}  // namespace tarvik::service::lapbul
