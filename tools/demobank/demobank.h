// Synthetic core-banking and system databases of a small demo bank: the tables
// this system reads, filled from a fixed seed. Tests use it small, benchmarks large.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// The demo login: user "ADMIN", password "admin". The web UI sends the SHA-1
// digest of the password in capitals, which is what the user table stores.
inline constexpr const char* kDemoUser = "ADMIN";
inline constexpr const char* kDemoPasswordSha1 = "D033E22AE348AEB5660FC2140AEC35850C4DA997";

struct Options {
  uint32_t seed = 42;
  int offices = 3;  // branch offices besides the head office "001"
  int customers = 50;
  int days = 62;  // ledger history days, ending at period_end
  std::string period_end = "2026-10-31";
  bool gen2 = true;  // core banking of the second generation (kredit_history, tabung_history)
  std::string installation_column = "keyvalue";  // value column that SYS_INDEX_MY_ID selects
};

// Creates and fills the core-banking tables in `main` (its default database).
Status CreateCore(database::Executor& main, const Options& opts);
// Creates and fills the system tables (users, parameters) in `sys`.
Status CreateSystem(database::Executor& sys, const Options& opts);

// Both, on the two handles.
Status Create(database::Executor& main, database::Executor& sys, const Options& opts);

}  // namespace tarvik::demobank
