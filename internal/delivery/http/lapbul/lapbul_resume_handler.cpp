#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"

#include "internal/delivery/http/lapbul/lapbul_json.h"

namespace tarvik::http::lapbul {

void NotImplemented(Request&, Response& res) {
  writeJSON(res, 501, nlohmann::ordered_json{{"responseCode", "99"}, {"responseMessage", "Fitur belum tersedia"}});
}

void LapbulResumeHandler::GetResume(Request& req, Response& res) { NotImplemented(req, res); }
void LapbulResumeHandler::GetResumeCore(Request& req, Response& res) { NotImplemented(req, res); }

}  // namespace tarvik::http::lapbul
