// How every module answers a change to a report marked sent that the request
// did not confirm, and where a request confirms one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "internal/service/report/sent_report.h"
#include "pkg/errors/error.h"
#include "pkg/httpapi/api.h"

namespace tarvik::http::report {

// The prefix the request confirms (query konfirmasiLapor): the pages add it to
// whatever request they send again, a form's upload included.
std::string SentConfirmation(const Request& req);

// The 409 body of a refused change to a sent report, in both envelopes the
// modules answer with, and the prefix a confirmation names (konfirmasiLapor);
// nullopt for any other error.
std::optional<nlohmann::ordered_json> SentRefusalJSON(const Error& e);

// Whether the request may change the report of `prefix` (of one of `codes`):
// otherwise the refusal (or the failed read) is answered and false given. An
// empty prefix (the core-banking tables) asks nothing. `confirmed` overrides
// the query's confirmation (a form field of an upload).
bool SentChangeAllowed(const Request& req, Response& res, const service::report::DbContext& ctx,
                       std::vector<std::string> codes, const std::string& prefix, std::string_view action,
                       std::string confirmed = "");

// Writes SentRefusalJSON with 409 and gives true when `e` is that refusal.
bool ReplySentRefusal(Response& res, const Error& e);

}  // namespace tarvik::http::report
