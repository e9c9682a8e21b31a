/*
 * Answers the requests that create, delete, update and duplicate monthly reports, and wires the
 * /api/lapbul routes to this handler and its helpers. A lifecycle request is decoded from JSON,
 * checked for its id and, for the two updates, its text field, then passed to service_, whose
 * result or error becomes a reply with a responseCode. The context holder ctx_ is shared with the
 * raw table and review handlers, so they work from the same databases. The calculation and resume
 * handlers are optional, and their routes exist only when they were supplied.
 */
#include "internal/delivery/http/lapbul/lapbul_handler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/delivery/http/lapbul/lapbul_review_handler.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/domain/decode.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::http::lapbul {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A report that does not exist is refused as such: nothing was changed.
void ReplyFailure(Response& res, const Error& e) {
  // Only NotFound gets status 404 and code 01; other errors go through Reply with code 99. The two
  // update handlers use this, while delete and duplicate sort their errors themselves.
  if (e.Is(ErrorKind::NotFound))
    return WriteJSON(res, 404, ordered_json{{"responseCode", "01"}, {"responseMessage", e.Message()}});
  Reply(res, "99", e.Message());
}

// A lifecycle body that lacks a field or names no report by number is refused
// before anything is looked up.
bool RefuseIncomplete(Response& res, const json& body, const char* text_key) {
  // Returns true when the refusal has been written, and the caller must then return at once. An
  // absent id is passed on as a null pointer, which keeps it distinct from an id that is present
  // but null.
  auto id = body.find("id");
  auto why = domain::IdRefusal(id == body.end() ? nullptr : &*id, "id");
  // The text field is looked at only when the id has passed, so a body with both faults is told
  // about the id alone.
  if (!why) why = domain::FirstMissing(body, {text_key}).transform(domain::MissingFieldMessage);
  if (!why) return false;
  WriteJSON(res, 400, ordered_json{{"responseCode", "99"}, {"responseMessage", *why}});
  return true;
}

void ReplyData(Response& res, const std::string& message, const json& data) {
  WriteJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", message}, {"responseData", data}});
}

// A request body read as a fixed record: an object (or null) whose listed text
// keys hold text or null. Returns nullopt when the body is not such a record.
std::optional<json> DecodeRecord(const std::string& body, std::initializer_list<const char*> text_keys) {
  // Parsing without exceptions marks bad input as discarded. An empty body counts as bad, whereas
  // the literal null becomes an empty object and is judged later by its missing fields.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  if (j.is_null()) return json::object();
  if (!j.is_object()) return std::nullopt;
  // Only the listed keys are checked, and a missing one passes. The id is left out on purpose of
  // the lists, because it may be a number or a text and LifecycleId sorts that out.
  for (const char* k : text_keys) {
    auto it = j.find(k);
    if (it != j.end() && !it->is_null() && !it->is_string()) return std::nullopt;
  }
  return j;
}

// The lifecycle routes' id: a number's integer part or a decimal text (not
// trimmed); anything else is 0. A negative id stays negative and names nothing.
int64_t LifecycleId(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  if (it->is_number_float()) {
    // The fraction is dropped towards zero, so 7.9 gives 7 and 0.5 gives 0, which delete and
    // duplicate then refuse as no id.
    double d = std::trunc(it->get<double>());
    // The bound lies just under the largest 64-bit value, so the cast stays defined; 1e19 gives 0
    // instead.
    return std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
  }
  if (it->is_string()) {
    std::string s = it->get<std::string>();
    std::string_view t = s;
    // from_chars does not accept a leading plus, so one is removed first and "+12" gives 12.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be used up: "12" gives 12, while "12a", " 12", "12.0" and a number too
    // large for 64 bits give 0.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
  }
  return 0;
}

}  // namespace

// The raw table handler is built from the member ctx_, because the parameter ctx has been moved
// from by then. Members are initialised in the order of their declaration, so ctx_ must be
// declared before raw_.
LapbulHandler::LapbulHandler(std::shared_ptr<service::lapbul::LapbulService> service,
                             std::shared_ptr<service::report::ContextHolder> ctx,
                             std::shared_ptr<service::SysParamService> sys_param,
                             std::shared_ptr<LapbulHitungHandler> hitung, std::shared_ptr<LapbulResumeHandler> resume)
    : service_(std::move(service)),
      ctx_(std::move(ctx)),
      sys_param_(std::move(sys_param)),
      hitung_(std::move(hitung)),
      resume_(std::move(resume)),
      raw_(std::make_shared<report::RawTableHandler>(LapbulRawTables(), ctx_)) {}

// Fixed paths are registered ahead of the {formCode} patterns, and routes of optional handlers are
// left out when the handler is null.
void LapbulHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/lapbul");
  // The bound routes hold a plain this pointer, so the handler must outlive the routes it
  // registers.
  auto bind = [this](void (LapbulHandler::*fn)(Request&, Response&)) {
    return [this, fn](Request& q, Response& r) { (this->*fn)(q, r); };
  };
  g->Post("/api/lapbul/create-laporan", bind(&LapbulHandler::CreateLaporan));
  g->Post("/api/lapbul/delete-laporan", bind(&LapbulHandler::DeleteLaporan));
  g->Post("/api/lapbul/update-laporan", bind(&LapbulHandler::UpdateLaporan));
  g->Post("/api/lapbul/update-status-laporan", bind(&LapbulHandler::UpdateStatusLaporan));
  g->Post("/api/lapbul/duplicate-laporan", bind(&LapbulHandler::DuplicateLaporan));
  if (resume_) {
    // The routes capture a copy of the shared pointer, so they keep the resume handler alive on
    // their own.
    auto rh = resume_;
    g->Get("/api/lapbul/resume", [rh](Request& q, Response& r) { rh->GetResume(q, r); });
    g->Get("/api/lapbul/resume-core", [rh](Request& q, Response& r) { rh->GetResumeCore(q, r); });
    g->Get("/api/lapbul/resume-selisih", [rh](Request& q, Response& r) { rh->GetResumeSelisih(q, r); });
  }
  if (hitung_) hitung_->RegisterRoutes(root);
  // The routes below arrive with the mapping, raw table, export, import,
  // validation, comparison and grid features.
  auto review = std::make_shared<LapbulReviewHandler>(ctx_);
  // The review handler is a local of this method; the copies captured by its routes keep it alive
  // after the method returns.
  g->Get("/api/lapbul/mapping", [review](Request& q, Response& r) { review->GetMapping(q, r); });
  g->Post("/api/lapbul/mapping", [review](Request& q, Response& r) { review->SaveMapping(q, r); });
  raw_->RegisterRoutes(*g);
  g->Post("/api/lapbul/generate-txt-folder", bind(&LapbulHandler::GenerateTxtFolder));
  g->Post("/api/lapbul/generate-excel-folder", bind(&LapbulHandler::GenerateExcelFolder));
  g->Post("/api/lapbul/import-excel-folder", bind(&LapbulHandler::ImportExcelFolder));
  g->Get("/api/lapbul/status-hasil", bind(&LapbulHandler::GetStatusHasil));
  g->Get("/api/lapbul/validasi-silang", [review](Request& q, Response& r) { review->GetValidasiSilang(q, r); });
  g->Get("/api/lapbul/komparasi", [review](Request& q, Response& r) { review->GetKomparasi(q, r); });
  // These patterns also fit fixed paths such as /api/lapbul/mapping, so a new fixed path belongs
  // above them.
  g->Get("/api/lapbul/{formCode}/columns", bind(&LapbulHandler::GetFormColumns));
  g->Get("/api/lapbul/{formCode}/distinct", bind(&LapbulHandler::GetFormDistinctValues));
  g->Get("/api/lapbul/{formCode}", bind(&LapbulHandler::DynamicGet));
  g->Post("/api/lapbul/{formCode}", bind(&LapbulHandler::DynamicPost));
  g->Delete("/api/lapbul/{formCode}", bind(&LapbulHandler::DynamicDelete));
  g->Get("/api/lapbul/{formCode}/export", bind(&LapbulHandler::ExportExcel));
}

// Parses with exceptions, unlike the other lifecycle handlers, so that the parser's reason can be
// logged. The client gets just the general text. A null body counts as an empty object, and an
// array or a plain value is refused.
void LapbulHandler::CreateLaporan(Request& req, Response& res) {
  json body;
  std::string decode_error;
  try {
    body = json::parse(req.body);
    if (body.is_null()) body = json::object();
    if (!body.is_object()) decode_error = "body bukan objek JSON";
  } catch (const json::exception& e) {
    decode_error = e.what();
  }
  if (!decode_error.empty()) {
    logger::Printf("❌ [LAPBUL] Payload CreateLaporan tidak valid: %s", decode_error);
    Reply(res, "99", "Payload JSON tidak valid");
    return;
  }
  auto r = service_->CreateLaporan(body);
  if (!r) {
    logger::Printf("❌ [LAPBUL] Gagal membuat laporan: %v", r.error());
    Reply(res, "99", r.error().Message());
    return;
  }
  logger::Print("✅ [LAPBUL] Laporan baru berhasil dibuat");
  ReplyData(res, "Laporan baru berhasil dibuat", *r);
}

void LapbulHandler::DeleteLaporan(Request& req, Response& res) {
  auto body = DecodeRecord(req.body, {});
  if (!body) {
    Reply(res, "99", "Payload JSON tidak valid");
    return;
  }
  int64_t id = LifecycleId(*body, "id");
  // Zero stands for a missing or unreadable id. A negative one passes this test and is left to the
  // service.
  if (id == 0) {
    Reply(res, "99", "ID laporan wajib disertakan");
    return;
  }
  // The service receives the client's confirmation for a sent report together with the user's
  // name, which is empty when there is no session.
  if (auto st = service_->DeleteLaporan(id, {report::SentConfirmation(req), req.session ? req.session->user_name : ""}); !st) {
    // This comes first because a true result means the reply is already written. Only then are a
    // conflict, answered with 409, and the remaining errors, answered with code 99, told apart.
    if (report::ReplySentRefusal(res, st.error())) return;
    // A run of the report goes on: refused as a conflict, so no client takes it for a deleted report.
    if (st.error().Is(ErrorKind::Conflict))
      return WriteJSON(res, 409, ordered_json{{"responseCode", "99"}, {"responseMessage", st.error().Message()}});
    Reply(res, "99", st.error().Message());
    return;
  }
  Reply(res, "00", "Laporan dan tabel terkait berhasil dihapus");
}

void LapbulHandler::UpdateLaporan(Request& req, Response& res) {
  auto body = DecodeRecord(req.body, {"nomor_surat"});
  if (!body) {
    Reply(res, "99", "Payload JSON tidak valid");
    return;
  }
  // DecodeRecord has checked that nomor_surat is text or null; this step checks that it and the id
  // were really given. A true result means the 400 has been sent.
  if (RefuseIncomplete(res, *body, "nomor_surat")) return;
  if (auto st = service_->UpdateLaporan(LifecycleId(*body, "id"), StrVal(*body, "nomor_surat")); !st) {
    ReplyFailure(res, st.error());
    return;
  }
  Reply(res, "00", "Laporan berhasil diperbarui");
}

void LapbulHandler::UpdateStatusLaporan(Request& req, Response& res) {
  auto body = DecodeRecord(req.body, {"status_lapor"});
  if (!body) {
    Reply(res, "99", "Payload JSON tidak valid");
    return;
  }
  if (RefuseIncomplete(res, *body, "status_lapor")) return;
  // Which status texts are allowed is not checked here; the text is passed to the service as sent.
  if (auto st = service_->UpdateStatusLaporan(LifecycleId(*body, "id"), StrVal(*body, "status_lapor")); !st) {
    ReplyFailure(res, st.error());
    return;
  }
  Reply(res, "00", "Status laporan berhasil diperbarui");
}

void LapbulHandler::DuplicateLaporan(Request& req, Response& res) {
  auto body = DecodeRecord(req.body, {"target_jenis", "nomor_surat", "dibuat_oleh"});
  if (!body) {
    Reply(res, "99", "Payload JSON tidak valid");
    return;
  }
  // The report to copy is named by source_id, not by id as in the other calls. The three texts are
  // checked for their type alone, so leaving one out is not refused here.
  int64_t id = LifecycleId(*body, "source_id");
  if (id == 0) {
    Reply(res, "99", "Source ID laporan wajib disertakan");
    return;
  }
  auto r = service_->DuplicateLaporan(id, StrVal(*body, "target_jenis"), StrVal(*body, "nomor_surat"),
                                      StrVal(*body, "dibuat_oleh"));
  // Every failure is answered with code 99, including a source report that does not exist.
  if (!r) {
    Reply(res, "99", r.error().Message());
    return;
  }
  ReplyData(res, "Laporan berhasil diduplikasi", *r);
}

// Builds the quoted schema and table name. A prefix is joined by an underscore, so table "t" with
// prefix "p" becomes p_t, quoted as one name and separately from the schema.
std::string LapbulHandler::resolveTable(std::string_view table, std::string_view prefix,
                                        std::string_view selector) const {
  auto ctx = ctx_->Get();
  std::string part =
      prefix.empty() ? database::Quote(table) : database::Quote(std::string(prefix) + "_" + std::string(table));
  std::string sel = text::ToLower(selector);
  // The order of the tests decides: main or core wins even when a prefix is given. Otherwise
  // pelaporan or a prefix leads to the reporting database, and the rest, including an unknown
  // selector without a prefix, falls to the main one.
  if (sel == "main" || sel == "core") return database::Quote(ctx->main_name) + "." + part;
  if (sel == "pelaporan" || !prefix.empty()) return database::Quote(ctx->pelaporan_name) + "." + part;
  return database::Quote(ctx->main_name) + "." + part;
}

}  // namespace tarvik::http::lapbul
