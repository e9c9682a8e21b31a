#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/resume_service.h"

namespace tarvik::http::lapbul {

namespace {

void WriteFigures(Response& res, const service::lapbul::ResumeFigures& figures) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, value] : figures) out[key] = value;
  WriteJSON(res, 200, out);
}

}  // namespace

void NotImplemented(Request&, Response& res) {
  WriteJSON(res, 501, nlohmann::ordered_json{{"responseCode", "99"}, {"responseMessage", "Fitur belum tersedia"}});
}

LapbulResumeHandler::LapbulResumeHandler(std::shared_ptr<service::lapbul::LapbulResumeService> resume_service)
    : resume_service_(std::move(resume_service)) {}

void LapbulResumeHandler::GetResume(Request& req, Response& res) {
  if (!resume_service_) return NotImplemented(req, res);
  auto r = resume_service_->GetResume(req.Query("prefixTable"), req.Query("kodeKantor"));
  if (!r) {
    // A malformed prefix is the client's mistake.
    res.Send(r.error().Is(ErrorKind::Invalid) ? 400 : 500, "Gagal mengambil data resume: " + r.error().Message() + "\n",
             "text/plain; charset=utf-8");
    return;
  }
  WriteFigures(res, *r);
}

void LapbulResumeHandler::GetResumeCore(Request& req, Response& res) {
  if (!resume_service_) return NotImplemented(req, res);
  auto r = resume_service_->GetResumeCore(req.Query("periode"), req.Query("kodeKantor"));
  if (!r) {
    res.Send(r.error().Is(ErrorKind::Invalid) ? 400 : 500,
             "Gagal mengambil data resume core: " + r.error().Message() + "\n", "text/plain; charset=utf-8");
    return;
  }
  WriteFigures(res, *r);
}

}  // namespace tarvik::http::lapbul
