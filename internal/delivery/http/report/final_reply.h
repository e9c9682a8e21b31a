// The reply of an output asked of a report whose results are not final: every
// module's downloads and review routes answer it alike.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/service/report/final_results.h"
#include "internal/service/report/lifecycle.h"
#include "pkg/httpapi/api.h"

namespace tarvik::http::report {

// False, having answered 409, when `output` of the report of `periode` (its
// registered period) may not be made: its results are not final and the
// request (JSON body, query or form field kConfirmNotFinal) does not confirm
// naming what is due. The reply: responseCode
// "99", responseMessage (service::report::RefusalText), belumFinal (what is due,
// one text each) and konfirmasiBelumFinal (what a confirmation names). True
// otherwise; a confirmed output is logged with the session's user.
bool AllowOutput(const Request& req, Response& res, const nlohmann::json& body,
                 const service::report::FinalRule& rule, const std::string& report, std::string_view periode,
                 std::string_view output);

// AllowOutput of the report a request names by its prefix, in a module whose
// lifecycle owns its prefixes: an empty prefix names the core-banking
// templates, no report's run; a prefix the lifecycle does not own, or a
// `periode` the request gives that is not the report's, is refused first
// (envelope "99", 400 when the request names it wrongly, else 500; 500 too
// without a database). With a prefix, `periode` becomes the report's
// registered period.
bool AllowReportOutput(const Request& req, Response& res, const nlohmann::json& body, database::Executor* db,
                       const service::report::Lifecycle& lc, const service::report::FinalRule& rule,
                       const std::string& prefix, std::string& periode, std::string_view output);

// The report's state for a page that shows its figures: {"final", "pesan",
// "belumFinal", "konfirmasiBelumFinal", "updateData"} (the end of the last
// update-data run that ended "done", UTC as the runs route writes it, or null).
nlohmann::ordered_json FinalStateJSON(const service::report::FinalState& state);

// The answer of a module's GET status-hasil?prefixTable=: FinalStateJSON of the
// report of `prefix` under the rule its outputs are made by (200), `periode`
// being its registered period as the module's downloads read it; or the
// failure that read it (envelope "99": 400 for a malformed prefix, 404 for one
// no report of the module owns, else 500).
void WriteFinalState(Response& res, const service::report::FinalRule& rule, const std::string& prefix,
                     const Result<std::string>& periode);

// WriteFinalState of a module whose lifecycle owns its prefixes (its CheckPrefix
// and ExportPeriode); 500 without a database.
void WriteReportFinalState(Response& res, database::Executor* db, const service::report::Lifecycle& lc,
                           const service::report::FinalRule& rule, const std::string& prefix);

}  // namespace tarvik::http::report
