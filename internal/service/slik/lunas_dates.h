// The date range of a paid-off SLIK report, looked up where the jobs find it.
#pragma once

#include <string>

#include "pkg/database/database.h"

namespace tarvik::service::slik {

struct LunasDates {
  std::string mulai, selesai;  // as the database gives them; "" when unknown
};

// Asked in order while the start is unknown: the core registry by prefix_table,
// the reporting copy, the core registry by prefix_tabel; for a "_LUNAS" prefix
// also the newest registry row containing the prefix, the prefix's own dates
// (YYYYMMDD[_YYYYMMDD]_LUNAS) and the newest SLIK_LUNAS row. Failed lookups
// change nothing.
LunasDates ResolveLunasDates(database::Executor& db, const std::string& utama, const std::string& pelaporan,
                             const std::string& prefix);

// "YYYY-MM-DD" of a stored date text (its first ten characters).
std::string DateOnly(const std::string& s);

}  // namespace tarvik::service::slik
