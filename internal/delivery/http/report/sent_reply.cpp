/*
 * Turns an unconfirmed change to a sent report into a 409 reply and any other error of the check
 * into a 500. SentChangeAllowed has already written the response when it gives false, so its
 * caller must return without replying.
 */
#include "internal/delivery/http/report/sent_reply.h"

#include "internal/delivery/http/report/json_body.h"
#include "internal/service/report/sent_report.h"

namespace tarvik::http::report {

std::string SentConfirmation(const Request& req) { return req.Query(service::report::kConfirmSentKey); }

std::optional<nlohmann::ordered_json> SentRefusalJSON(const Error& e) {
  std::string prefix;
  if (!service::report::IsSentRefusal(e, &prefix)) return std::nullopt;
  // The prefix filled in by IsSentRefusal goes back under the same key SentConfirmation reads from
  // the query, so a client can echo it to confirm.
  return nlohmann::ordered_json{{"success", false},     {"message", e.Message()},
                                {"responseCode", "99"}, {"responseMessage", e.Message()},
                                {"sudahLapor", true},   {service::report::kConfirmSentKey, prefix}};
}

bool SentChangeAllowed(const Request& req, Response& res, const service::report::DbContext& ctx,
                       std::vector<std::string> codes, const std::string& prefix, std::string_view action,
                       std::string confirmed) {
  if (prefix.empty()) return true;
  if (!ctx.db) {
    WriteEnvelope(res, 500, "99", "koneksi database utama tidak tersedia");
    return false;
  }
  if (confirmed.empty()) confirmed = SentConfirmation(req);
  // `confirmed` is settled before this call, and a request without a session is checked under an
  // empty user name.
  auto st = service::report::CheckSentChange(*ctx.db, {std::move(codes), prefix}, confirmed, action,
                                             req.session ? req.session->user_name : "");
  if (st) return true;
  if (!ReplySentRefusal(res, st.error())) WriteEnvelope(res, 500, "99", st.error().Message());
  return false;
}

bool ReplySentRefusal(Response& res, const Error& e) {
  auto body = SentRefusalJSON(e);
  if (!body) return false;
  WriteJSON(res, 409, *body);
  return true;
}

}  // namespace tarvik::http::report
