/*
 * Answers the summary routes of the monthly report by passing the query parameters to the resume
 * service and turning its result into JSON. GetResume and GetResumeCore write a flat object of
 * figures; GetResumeSelisih writes labels, account lines with their causes, and one overall
 * verdict. Without a service they reply 501. Service failures go out as plain text, with 400 for
 * invalid input and 500 otherwise.
 */
#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/resume_service.h"

namespace tarvik::http::lapbul {

namespace {

// ordered_json keeps the keys in the order in which the service lists them, where plain json would
// sort them.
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
  // The constructor accepts a null service, its default argument, so this test must come before
  // the first use.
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

void LapbulResumeHandler::GetResumeSelisih(Request& req, Response& res) {
  if (!resume_service_) return NotImplemented(req, res);
  auto r =
      resume_service_->ExplainResumeDifference(req.Query("prefixTable"), req.Query("periode"), req.Query("kodeKantor"));
  if (!r) {
    res.Send(r.error().Is(ErrorKind::Invalid) ? 400 : 500,
             "Gagal mengambil rincian selisih resume: " + r.error().Message() + "\n", "text/plain; charset=utf-8");
    return;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  nlohmann::ordered_json labels = nlohmann::ordered_json::object();
  for (const auto& [key, label] : service::lapbul::ResumeLabels()) labels[key] = label;
  out["label"] = std::move(labels);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  // Starts true and is combined with each line by "and": lines of true, false, true give false,
  // and an empty list reports true.
  bool sesuai = true;
  for (const auto& l : *r) {
    nlohmann::ordered_json causes = nlohmann::ordered_json::array();
    for (const auto& c : l.sebab)
      causes.push_back({{"kode", c.kode},
                        {"keterangan", c.keterangan},
                        {"rekening", c.rekening},
                        {"nominal", c.nominal},
                        {"contoh", c.contoh}});
    // The figures and the line's own verdict come ready from the service; only causes, built anew
    // for this line, is moved in.
    lines.push_back({{"key", l.key},
                     {"label", l.label},
                     {"laporan", l.laporan},
                     {"core", l.core},
                     {"selisih", l.selisih},
                     {"sebab", std::move(causes)},
                     {"sesuai", l.sesuai}});
    sesuai = sesuai && l.sesuai;
  }
  out["baris"] = std::move(lines);
  out["sesuai"] = sesuai;
  WriteJSON(res, 200, out);
}

}  // namespace tarvik::http::lapbul
