// What the interbank and counterparty workers share: parameters, the generation
// probe and the chunked multi-row INSERT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"

namespace tarvik::service::lapbul {
class WorkerService;
}

namespace tarvik::service::lapbul::antarbank {

// The most rows one statement carries: under the server's 65,535 placeholders.
inline size_t MaxRows(size_t width) { return 65535 / width; }

// A system parameter as stored (untrimmed); empty without a parameter service.
std::string Param(WorkerService& ws, std::string_view key);

// IsPQAGen2 with LBI_VARIAN_PQA, SYS_KODE_VARIAN_PQA and OBX_VARIAN_PQA.
bool Gen2(WorkerService& ws, database::Executor& db, const report::DbContext& ctx);

// One multi-row INSERT per slice of at most `slice` rows: `head` ends with
// "VALUES ", `tail` follows the value groups; with `dates`, a missing date is
// written NULL. Each failed slice is counted in `writes` under `step`; false
// when any failed.
bool InsertRows(database::Executor& db, report::JobWrites& writes, std::string_view step, const std::string& head,
                const std::string& tail, size_t width, const std::vector<std::vector<database::Param>>& rows,
                size_t slice, const DateColumns* dates = nullptr);

// "a, b, c" of the names.
std::string JoinColumns(const std::vector<std::string>& cols);

}  // namespace tarvik::service::lapbul::antarbank
