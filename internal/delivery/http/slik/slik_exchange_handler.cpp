// The SLIK exchange routes: the regulator ZIP, the regulator's error file, the
// report workbook and its import; and the route table of the exchange, raw
// table and segment routes.
#include <chrono>

#include "internal/delivery/http/slik/report_kind.h"
#include "internal/delivery/http/slik/slik_body.h"
#include "internal/delivery/http/report/final_reply.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/report/table_access.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/upload.h"

namespace tarvik::http::slik {

using nlohmann::ordered_json;
namespace svc = service::slik;
namespace rpt = service::report;

namespace {

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The file goes out from disk; its work folder goes once the reply is sent.
void SendExport(Response& res, const rpt::ExportFile& f, const std::string& type, const std::string& name) {
  res.SendFile(f.path, type, name);
  res.cleanup = [folder = f.folder]() mutable { folder.reset(); };
}

int64_t UnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int StatusOf(const Error& e) { return e.Is(ErrorKind::Invalid) || e.Is(ErrorKind::NotFound) ? 400 : 500; }

}  // namespace

void SlikHandler::registerExchangeRoutes(Routes& g) {
  auto bind = [this](void (SlikHandler::*fn)(Request&, Response&)) {
    return [this, fn](Request& q, Response& r) { (this->*fn)(q, r); };
  };
  g.Post("/upload-etlerr", bind(&SlikHandler::UploadEtlerr));
  // What an upload of the file would clear, asked before it.
  g.Post("/upload-etlerr-preview", bind(&SlikHandler::PreviewEtlerr));
  g.Post("/generate-txt-folder", bind(&SlikHandler::GenerateTxtFolder));
  g.Post("/generate-excel-folder", bind(&SlikHandler::GenerateExcelFolder));
  g.Get("/status-hasil", bind(&SlikHandler::GetStatusHasil));
  g.Post("/import-excel-folder", bind(&SlikHandler::ImportExcelFolder));
  raw_->RegisterRoutes(g);
  using Seg = void (SlikHandler::*)(Request&, Response&, const svc::SegmentConfig&);
  for (const auto& e : svc::SegmentKeyMap()) {
    const svc::SegmentConfig* seg = &e.config;
    auto on = [this, seg](Seg fn) { return [this, seg, fn](Request& q, Response& r) { (this->*fn)(q, r, *seg); }; };
    std::string path = "/" + e.key;
    for (const std::string& p : {path, path + "/"}) {
      g.Get(p, on(&SlikHandler::handleSegmentGet));
      g.Post(p, on(&SlikHandler::handleSegmentPost));
      g.Delete(p, on(&SlikHandler::handleSegmentDelete));
    }
    g.Get(path + "/distinct", on(&SlikHandler::handleSegmentDistinct));
    g.Get(path + "/export", on(&SlikHandler::handleSegmentExport));
  }
}

void SlikHandler::GenerateTxtFolder(Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  std::string periode, prefix;
  if (body) {
    periode = body->Text("periode");
    prefix = body->Text("prefixTable");
  }
  // A report's period is its registry row's; the templates' must be given.
  if (!body || !body->Valid() || (periode.empty() && prefix.empty()))
    return Envelope(res, 400, "99", "Periode wajib disertakan");
  // A malformed period is refused by the export itself, before any question.
  if ((periode.empty() || svc::CheckPeriode(periode.substr(0, 6))) &&
      !Final(req, res, nlohmann::json::parse(req.body, nullptr, false), prefix, "TXT"))
    return;
  auto zip = service_->GenerateTxtZip(periode, prefix);
  if (!zip) return Envelope(res, StatusOf(zip.error()), "99", zip.error().Message());
  // Segment files without a record although their table has rows: the page says so.
  if (!zip->empty_segments.empty()) {
    std::string list;
    for (const auto& s : zip->empty_segments) list += (list.empty() ? "" : ",") + s;
    res.SetHeader("X-Segmen-Kosong", list);
  }
  SendExport(res, zip->file, "application/zip", zip->name);
}

bool SlikHandler::Final(const Request& req, Response& res, const nlohmann::json& body, const std::string& prefix,
                        std::string_view output) {
  if (prefix.empty()) return true;
  // The report's own period: the export checks the one the request names.
  auto periode = OutputPeriode(prefix);
  if (!periode) {
    Envelope(res, StatusOf(periode.error()), "99", periode.error().Message());
    return false;
  }
  return report::AllowOutput(req, res, body.is_object() ? body : nlohmann::json::object(), svc::OutputRule(), prefix,
                             *periode, output);
}

Result<std::string> SlikHandler::OutputPeriode(const std::string& prefix) {
  auto conn = rpt::Connection(*ctx_->Get());
  if (!conn) return std::unexpected(conn.error());
  if (auto st = svc::CheckReportPrefix(**conn, prefix, ErrorKind::NotFound); !st) return std::unexpected(st.error());
  return svc::RegisteredPeriode(**conn, prefix);
}

void SlikHandler::GetStatusHasil(Request& req, Response& res) {
  const std::string prefix = req.Query("prefixTable");
  report::WriteFinalState(res, svc::OutputRule(), prefix, OutputPeriode(prefix));
}

void SlikHandler::UploadEtlerr(Request& req, Response& res) { ProcessEtlerr(req, res, false); }

void SlikHandler::PreviewEtlerr(Request& req, Response& res) { ProcessEtlerr(req, res, true); }

void SlikHandler::ProcessEtlerr(Request& req, Response& res, bool dry_run) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Envelope(res, 400, "99", "Gagal membaca berkas: " + up.error().Message());
  std::string prefix = up->GetParam("prefixTable");
  if (prefix.empty()) prefix = req.Query("prefixTable");
  if (prefix.empty()) return Envelope(res, 400, "99", "prefixTable wajib disertakan");
  // The upload clears the send flags of the records it names; its preview changes nothing.
  if (!dry_run && !report::SentChangeAllowed(req, res, *ctx_->Get(), svc::SlikLifecycle().Spec().prefix_owner_codes,
                                             prefix, "Muat berkas error",
                                             up->GetParam(service::report::kConfirmSentKey)))
    return;
  // Read as a stream: a record keeps only its key and errors, whatever the file's size.
  auto content = up->Open();
  if (!content) return Envelope(res, 400, "99", "Gagal membaca berkas: " + content.error().Message());
  auto r = service_->ProcessEtlerr(up->filename, **content, prefix, dry_run,
                                   {up->GetParam("konfirmasiPeriode"), up->GetParam("konfirmasiBank")});
  if (!r) {
    // A confirmation the request lacks is a conflict of its own (409).
    const int status = r.error().Is(ErrorKind::Conflict) ? 409 : StatusOf(r.error());
    return Envelope(res, status, "99", r.error().Message());
  }
  WriteJSON(res, 200, svc::ToJSON(*r));
}

void SlikHandler::GenerateExcelFolder(Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  std::string periode, prefix;
  if (body) {
    periode = body->Text("periode");
    prefix = body->Text("prefixTable");
  }
  if (!body || !body->Valid() || periode.empty()) return Envelope(res, 400, "99", "Periode wajib disertakan");
  // The period names the download.
  if (auto st = svc::CheckPeriode(periode); !st) return Envelope(res, 400, "99", st.error().Message());
  if (!Final(req, res, nlohmann::json::parse(req.body, nullptr, false), prefix, "Excel")) return;
  auto book = service_->GenerateExcelFolder(prefix);
  if (!book) return Envelope(res, 500, "99", book.error().Message());
  SendExport(res, *book, kXlsxType, fmt::Sprintf("slik_%s_%d.xlsx", periode, UnixMillis()));
}

void SlikHandler::ImportExcelFolder(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Envelope(res, 200, "99", "File tidak ditemukan: " + up.error().Message());
  std::string prefix = up->GetParam("prefixTable");
  if (prefix.empty()) prefix = req.Query("prefixTable");
  if (!AdmitPrefix(req, res, prefix)) return;
  // Without a prefix the sheets replace the core-banking tables.
  auto ctx = ctx_->Get();
  if (rpt::InCoreBanking(*ctx, svc::ResolveTableRef(*ctx, "", prefix, "slik_f01")) && !RequireAdmin(req, res)) return;
  if (!report::SentChangeAllowed(req, res, *ctx, svc::SlikLifecycle().Spec().prefix_owner_codes, prefix, "Import Excel",
                                 up->GetParam(service::report::kConfirmSentKey)))
    return;
  auto r = service_->ImportExcelFolder(prefix, std::move(*up));
  if (!r) {
    const std::string& msg = r.error().Message();
    logger::Printf("❌ [SLIK] Import excel gagal: %s", msg);
    return Envelope(res, 200, "99", msg.starts_with("Gagal membaca excel") ? msg : "Import excel gagal: " + msg);
  }
  WriteJSON(res, 200,
            ordered_json{{"responseCode", "00"},
                         {"responseMessage", rpt::ImportedMessage(*r, "Import excel selesai")},
                         {"tables", r->tables},
                         {"rows", r->rows}});
}

}  // namespace tarvik::http::slik
