#include "internal/delivery/http/report/final_reply.h"

#include "internal/delivery/http/report/job_runs.h"
#include "internal/delivery/http/report/json_body.h"

namespace tarvik::http::report {

namespace rpt = service::report;

bool AllowOutput(const Request& req, Response& res, const nlohmann::json& body, const rpt::FinalRule& rule,
                 const std::string& report, std::string_view periode, std::string_view output) {
  const std::string user = req.session ? req.session->user_name : "";
  auto refused =
      rpt::RefuseUnlessFinal(rule, report, periode, output, RequestVal(req, body, rpt::kConfirmNotFinal), user);
  if (!refused) return true;
  nlohmann::ordered_json out = FinalStateJSON(*refused);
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
  periode = *registered;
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

}  // namespace tarvik::http::report
