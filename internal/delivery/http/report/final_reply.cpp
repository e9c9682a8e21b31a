/*
 * Decides whether an output of a report may be made and writes the refusal when it may not.
 * AllowReportOutput first settles the report's registered period through the lifecycle, then hands
 * it to AllowOutput, which applies the final rule. Both have already written the reply when they
 * return false, so the caller must write nothing more. The status functions report the same state
 * without refusing anything, and both paths take their fields from FinalStateJSON.
 */
#include "internal/delivery/http/report/final_reply.h"

#include "internal/delivery/http/report/job_runs.h"
#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::report {

namespace rpt = service::report;

bool AllowOutput(const Request& req, Response& res, const nlohmann::json& body, const rpt::FinalRule& rule,
                 const std::string& report, std::string_view periode, std::string_view output) {
  // A request without a session passes on an empty user name.
  const std::string user = req.session ? req.session->user_name : "";
  auto refused =
      rpt::RefuseUnlessFinal(rule, report, periode, output, RequestVal(req, body, rpt::kConfirmNotFinal), user);
  if (!refused) return true;
  nlohmann::ordered_json out = FinalStateJSON(*refused);
  // After the three removals belumFinal and konfirmasiBelumFinal remain, and they follow the code
  // and message in the reply.
  out.erase("final");
  out.erase("updateData");
  out.erase("pesan");
  nlohmann::ordered_json reply{{"responseCode", "99"},
                               {"responseMessage", rpt::RefusalText(*refused, rule, output, report)}};
  for (auto& [k, v] : out.items()) reply[k] = v;
  WriteJSON(res, 409, reply);
  return false;
}

bool AllowReportOutput(const Request& req, Response& res, const nlohmann::json& body, database::Executor* db,
                       const rpt::Lifecycle& lc, const rpt::FinalRule& rule, const std::string& prefix,
                       std::string& periode, std::string_view output) {
  // This comes before the database test, so an output without a prefix passes even with no
  // connection, and its period stays as given.
  if (prefix.empty()) return true;
  if (!db) {
    WriteEnvelope(res, 500, "99", "koneksi database utama tidak tersedia");
    return false;
  }
  auto registered = lc.ExportPeriode(*db, prefix, periode);
  if (!registered) {
    WriteEnvelope(res, registered.error().Is(ErrorKind::Invalid) ? 400 : 500, "99", registered.error().Message());
    return false;
  }
  // The caller's own variable is replaced, so the final rule below and the output made afterwards
  // use the same period.
  periode = *registered;
  // A body that is null or an array is replaced by an empty object, so the confirmation is looked
  // up in an object in each case.
  return AllowOutput(req, res, body.is_object() ? body : nlohmann::json::object(), rule, prefix, periode, output);
}

nlohmann::ordered_json FinalStateJSON(const rpt::FinalState& state) {
  auto due = nlohmann::ordered_json::array();
  for (auto& d : state.Due()) due.push_back(std::move(d));
  return nlohmann::ordered_json{
      {"final", state.Final()},
      {"pesan", state.Text()},
      {"belumFinal", std::move(due)},
      {"konfirmasiBelumFinal", state.Confirmation()},
      {"updateData", state.update_ran ? nlohmann::ordered_json(Utc(*state.update_ran)) : nlohmann::ordered_json(nullptr)},
  };
}

void WriteFinalState(Response& res, const rpt::FinalRule& rule, const std::string& prefix,
                     const Result<std::string>& periode) {
  // The period arrives as a Result, so a caller can pass on a failed lookup and have its error
  // kind choose the status here.
  if (!periode) {
    const Error& e = periode.error();
    const int status = e.Is(ErrorKind::Invalid) ? 400 : e.Is(ErrorKind::NotFound) ? 404 : 500;
    return WriteEnvelope(res, status, "99", e.Message());
  }
  WriteJSON(res, 200, FinalStateJSON(rpt::FinalStateOf(rule, prefix, *periode)));
}

void WriteReportFinalState(Response& res, database::Executor* db, const rpt::Lifecycle& lc,
                           const rpt::FinalRule& rule, const std::string& prefix) {
  if (!db) return WriteEnvelope(res, 500, "99", "koneksi database utama tidak tersedia");
  // CheckPrefix first: a prefix no report owns is not found, as every module answers it.
  if (auto owned = lc.CheckPrefix(*db, prefix); !owned)
    return WriteFinalState(res, rule, prefix, std::unexpected(owned.error()));
  // No period is taken from the request here, so an empty one is passed.
  WriteFinalState(res, rule, prefix, lc.ExportPeriode(*db, prefix, ""));
}

}  // namespace tarvik::http::report
