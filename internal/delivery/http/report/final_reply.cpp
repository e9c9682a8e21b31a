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
  nlohmann::ordered_json reply{{"responseCode", "99"}, {"responseMessage", rpt::RefusalText(*refused, output, report)}};
  for (auto& [k, v] : out.items()) reply[k] = v;
  WriteJSON(res, 409, reply);
  return false;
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
