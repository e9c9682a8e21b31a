// A report marked sent ("Sudah Lapor") is what the regulator received: a run,
// an import, a restore or a delete that changes it goes ahead only on a request
// that confirms it, naming the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/report_title.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// The registry status of a report that was sent.
inline constexpr const char* kStatusSent = "Sudah Lapor";
// The request parameter that confirms a change to a sent report: its prefix.
inline constexpr const char* kConfirmSentKey = "konfirmasiLapor";

// A request's confirmation of a change to a sent report: the prefix it names
// (kConfirmSentKey) and who asks, for the log.
struct SentConfirm {
  std::string prefix;
  std::string user;
};

// Which registry row a change is for: a report of one of `codes` (its module's
// registry codes), by prefix or, when `id` is set, by id.
struct SentTarget {
  std::vector<std::string> codes;
  std::string prefix;
  int64_t id = 0;
};

// Conflict (IsSentRefusal) "Laporan LAPBUL Januari 2024 sudah dilaporkan (Sudah
// Lapor): <action> mengubah laporan yang sudah dikirim. ..." when the target is
// marked sent and `confirmed` is not its prefix; a confirmed change is logged
// with `action` and `user`. A target with no row passes: the caller's own
// checks refuse it.
Status CheckSentChange(database::Executor& db, const SentTarget& target, std::string_view confirmed,
                       std::string_view action, std::string_view user);

// Whether the error is CheckSentChange's refusal; `*prefix` gets the prefix a
// confirmation names.
// CheckSentChange for a delete of the registry row `id` of one of `codes`.
Status CheckSentDelete(database::Executor& db, std::vector<std::string> codes, int64_t id, const SentConfirm& confirm);

bool IsSentRefusal(const Error& e, std::string* prefix = nullptr);

}  // namespace tarvik::service::report
