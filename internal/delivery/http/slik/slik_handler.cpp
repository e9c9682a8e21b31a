/*
 * Answers the SLIK web routes by turning each request into a service call and the result into
 * ordered JSON. RegisterRoutes binds each path to a member function; a handler that changes
 * something first reads the body, refuses what is missing or malformed, checks the caller's right
 * where the route has such a check, and only then calls the service. The error kind that comes
 * back picks the HTTP status, while the responseCode in the body tells the client the outcome. The
 * handlers share the service pointer and keep nothing between requests. Several helpers write the
 * refusal themselves, so a false from them means return without another reply.
 */
#include "internal/delivery/http/slik/slik_handler.h"

#include <cmath>
#include <optional>

#include "internal/delivery/http/report/sent_reply.h"
#include "internal/delivery/http/slik/report_kind.h"
#include "internal/delivery/http/slik/slik_body.h"
#include "internal/domain/decode.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"

namespace tarvik::http::slik {

using nlohmann::ordered_json;
using service::slik::Register;

namespace {

// A key sent as null counts as missing, while 0, false and an empty string count as given.
bool HasValue(const Body& b, std::string_view key) {
  const nlohmann::json* v = b.Find(key);
  return v && !v->is_null();
}

// The body of the status-kirim routes; each refusal names the field at fault.
struct StatusKirimRequest {
  // Filled by Read and meaningful only after it returned nullopt; table stays empty on the route
  // that covers all tables.
  std::string prefix, table;
  int64_t value = 0;

  // Returns the refusal text, or nullopt when the fields are ready for use. The checks run in a
  // fixed order, names before the flag, so a body lacking both prefixTable and statusKirim is
  // answered with the prefixTable message.
  std::optional<std::string> Read(const std::string& text, bool with_table) {
    auto body = Body::Parse(text);
    if (!body) return "Payload JSON tidak valid";
    const char* names = with_table ? "prefixTable dan table wajib disertakan" : "prefixTable wajib disertakan";
    prefix = body->Text("prefixTable");
    if (with_table) table = body->Text("table");
    // A name of the wrong type gets the same message as an absent one. Passing here also means the
    // reads so far were valid, so the next Valid() can fail only because of statusKirim.
    if (!body->Valid() || prefix.empty() || (with_table && table.empty())) return names;
    // Without it every row would read "do not send" and the next text export be empty.
    if (!HasValue(*body, "statusKirim")) return "statusKirim wajib disertakan";
    value = body->Int("statusKirim");
    if (!body->Valid()) return "statusKirim harus berupa angka bulat";
    return std::nullopt;
  }
};

// Whole amounts print as integers, as the UI has always received them.
ordered_json Num(double v) {
  // The bound lies just under 2^53 (about 9.007e15), where a double still holds each whole number
  // exactly, and well inside int64_t, so the cast is defined and loses nothing. 1500000.0 becomes
  // 1500000, while 12.5, 1e16, infinity and NaN fall through as doubles.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

}  // namespace

void WriteJSON(Response& res, int status, const ordered_json& value) { response::WriteOrderedJSON(res, status, value); }

// The HTTP status and the code are set independently: an id the service does not find goes out as
// 200 with "01", so a client has to read responseCode and not the status alone.
void Envelope(Response& res, int status, const std::string& code, const std::string& message) {
  WriteJSON(res, status, ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

// Members are initialised in the order the class declares them, so ctx_ is already filled when
// raw_ is built from it. Moving raw_ above ctx_ in the header would hand it an empty pointer, and
// the parameter ctx has been moved from by then.
SlikHandler::SlikHandler(std::shared_ptr<service::slik::SlikService> service,
                         std::shared_ptr<service::report::ContextHolder> ctx)
    : service_(std::move(service)),
      ctx_(std::move(ctx)),
      raw_(std::make_shared<report::RawTableHandler>(SlikRawTables(), ctx_)) {}

void SlikHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/slik");
  // Wraps a member function as a route callback. The callback keeps the bare this pointer, so the
  // handler must outlive the routes it is registered on.
  auto bind = [this](void (SlikHandler::*fn)(Request&, Response&)) {
    return [this, fn](Request& q, Response& r) { (this->*fn)(q, r); };
  };
  g->Post("/api/slik/create-laporan", bind(&SlikHandler::CreateLaporan));
  g->Post("/api/slik/delete-laporan", bind(&SlikHandler::DeleteLaporan));
  g->Post("/api/slik/update-status-laporan", bind(&SlikHandler::UpdateStatusLaporan));
  g->Post("/api/slik/update-status-kirim-all", bind(&SlikHandler::UpdateStatusKirimAll));
  g->Post("/api/slik/update-status-kirim-table", bind(&SlikHandler::UpdateStatusKirimTable));
  g->Get("/api/slik/resume", bind(&SlikHandler::GetResume));
  g->Get("/api/slik/resume-core", bind(&SlikHandler::GetResumeCore));
  g->Get("/api/slik/resume-selisih", bind(&SlikHandler::GetResumeSelisih));
  g->Get("/api/slik/history", bind(&SlikHandler::GetHistory));
  g->Get("/api/slik/debius-registered", bind(&SlikHandler::GetDebiusRegistered));
  g->Post("/api/slik/debius-registered", bind(&SlikHandler::SaveDebiusRegistered));
  g->Get("/api/slik/hapus-tagih-registered", bind(&SlikHandler::GetHapusTagihRegistered));
  g->Post("/api/slik/hapus-tagih-registered", bind(&SlikHandler::SaveHapusTagihRegistered));
  registerExchangeRoutes(*g);
}

// Reads all fields first and tests validity once at the end, so one mistyped field refuses the
// whole request before the service is called. A call that succeeds still has two outcomes: a
// created report, or a list of reports it overlaps.
void SlikHandler::CreateLaporan(Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  service::slik::CreateLaporanRequest in;
  if (body) {
    in.kode_laporan = body->Text("kode_laporan");
    in.tahun = body->Printed("tahun");
    in.bulan = body->Printed("bulan");
    in.jenis_pelaporan = body->Text("jenis_pelaporan");
    in.nomor_surat = body->Text("nomor_surat");
    (void)body->Text("dibuat_oleh");  // type-checked only: the creator is the signed-in user
    in.duplikasi_data = body->Text("duplikasi_data");
    in.tgl_lunas_mulai = body->Text("tgl_lunas_mulai");
    in.tgl_lunas_selesai = body->Text("tgl_lunas_selesai");
    in.force = body->Bool("force");
  }
  // The missing body is tested first because Valid() may not be asked of an empty optional. The
  // log tells an empty body ("EOF") from one with bad content; the client gets the same text for
  // both.
  if (!body || !body->Valid()) {
    logger::Printf("❌ [SLIK] Payload CreateLaporan tidak valid: %s", req.body.empty() ? "EOF" : "format JSON");
    Envelope(res, 400, "99", "Payload JSON tidak valid");
    return;
  }
  // Any code but SLIK_LUNAS makes a monthly report: the right checked is the
  // one of the kind made, never the text as posted.
  const bool lunas = in.kode_laporan == service::slik::kKodeSlikLunas;
  // The constant is passed on purpose: a posted code of "ABC" is not the settled-loans constant,
  // so it is checked as kKodeSlik, the kind the request would create.
  if (!AdmitKode(req, res, lunas ? service::slik::kKodeSlikLunas : service::slik::kKodeSlik)) return;
  // Without a session or a user name the field keeps its default; the posted dibuat_oleh is not
  // used as a fallback.
  if (req.session && !req.session->user_name.empty()) in.dibuat_oleh = req.session->user_name;
  auto r = service_->CreateLaporan(in);
  if (!r) {
    logger::Printf("❌ [SLIK] Gagal membuat laporan: %v", r.error());
    Envelope(res, 400, "99", r.error().Message());
    return;
  }
  // A result without a report is the overlap warning, not an error: it goes out as HTTP 200 with
  // code "01" and the reports concerned, and the dereference of laporan below relies on this
  // return.
  if (!r->laporan) {
    ordered_json list = ordered_json::array();
    for (const auto& o : r->overlapping)
      list.push_back(ordered_json{
          {"id", o.id}, {"prefix_table", o.prefix_table}, {"tgl_mulai", o.tgl_mulai}, {"tgl_akhir", o.tgl_akhir}});
    WriteJSON(res, 200,
              ordered_json{{"responseCode", "01"}, {"responseMessage", "OVERLAP_WARNING"}, {"overlapping", list}});
    return;
  }
  const auto& l = *r->laporan;
  // The prefix goes out as both prefix_table and prefix_tabel, and the status as both status and
  // status_lapor; each pair carries one value, so a change to one key must be made to its twin.
  WriteJSON(res, 200,
            ordered_json{{"responseCode", "00"},
                         {"responseMessage", "Laporan baru berhasil dibuat"},
                         {"responseData", ordered_json{{"id", l.id},
                                                       {"kode_laporan", l.kode_laporan},
                                                       {"tahun", l.tahun},
                                                       {"bulan", l.bulan},
                                                       {"periode", l.periode},
                                                       {"nama_laporan", l.nama_laporan},
                                                       {"prefix_table", l.prefix_table},
                                                       {"prefix_tabel", l.prefix_table},
                                                       {"status", l.status_lapor},
                                                       {"status_lapor", l.status_lapor},
                                                       {"jenis_pelaporan", l.jenis_pelaporan}}}});
}

// Checks the right to the report before deleting, and hands the service the request's confirmation
// and the user name, which is empty without a session.
void SlikHandler::DeleteLaporan(Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  if (!body) {
    Envelope(res, 400, "99", "Payload JSON tidak valid");
    return;
  }
  int64_t id = body->Id("id");
  // Zero stands for no usable id and is refused before any lookup.
  if (id == 0) {
    Envelope(res, 400, "99", "ID laporan wajib disertakan");
    return;
  }
  if (!admitReport(req, res, id)) return;
  if (auto st = service_->DeleteLaporan(id, {report::SentConfirmation(req), req.session ? req.session->user_name : ""}); !st) {
    // Must come before the kinds below: when it returns true the refusal has already been
    // answered, and going on would write a second reply.
    if (report::ReplySentRefusal(res, st.error())) return;
    if (st.error().Is(ErrorKind::NotFound))
      Envelope(res, 200, "01", st.error().Message());
    else if (st.error().Is(ErrorKind::Conflict))  // a job of the report runs
      Envelope(res, 409, "99", st.error().Message());
    else
      Envelope(res, 500, "99", st.error().Message());
    return;
  }
  Envelope(res, 200, "00", "Laporan berhasil dihapus");
}

// The type of status_lapor is checked first, then the id, then whether the status was given at
// all, so a request without either field is told about the id.
void SlikHandler::UpdateStatusLaporan(Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  std::string status;
  if (body) status = body->Text("status_lapor");
  if (!body || !body->Valid()) {
    Envelope(res, 400, "99", "Payload JSON tidak valid");
    return;
  }
  auto why = domain::IdRefusal(body->Find("id"), "id");
  // Text() alone cannot show whether the field was sent, so presence is looked up separately. An
  // empty string passes this test; an absent or null one does not.
  if (!why && !HasValue(*body, "status_lapor")) why = domain::MissingFieldMessage("status_lapor");
  if (why) {
    Envelope(res, 400, "99", *why);
    return;
  }
  if (!admitReport(req, res, body->Id("id"))) return;
  if (auto st = service_->UpdateStatusLaporan(body->Id("id"), status); !st) {
    if (st.error().Is(ErrorKind::NotFound))
      Envelope(res, 200, "01", st.error().Message());
    else
      Envelope(res, 500, "99", st.error().Message());
    return;
  }
  Envelope(res, 200, "00", "Status laporan berhasil diperbarui");
}

// Has three outcomes: a failed lookup writes a 500 and returns false, an id without a code returns
// true and leaves the reply to the service call that follows, and a found code is decided by
// AdmitKode. Callers must stop on false, since the reply is already written.
bool SlikHandler::admitReport(const Request& req, Response& res, int64_t id) {
  auto kode = service_->KodeLaporan(id);
  if (!kode) {
    Envelope(res, 500, "99", kode.error().Message());
    return false;
  }
  // An id of no SLIK report is the service's to refuse.
  return !*kode || AdmitKode(req, res, **kode);
}

// Passes false to Read, so a table name in the body is neither required nor looked at.
void SlikHandler::UpdateStatusKirimAll(Request& req, Response& res) {
  StatusKirimRequest in;
  if (auto why = in.Read(req.body, false)) {
    Envelope(res, 400, "99", *why);
    return;
  }
  if (auto st = service_->UpdateStatusKirimAll(in.prefix, in.value); !st) {
    // Only Invalid is the client's fault here; any other kind gives 500. The single-table route
    // below turns this round, so a NotFound would be 500 here but 400 there.
    Envelope(res, st.error().Is(ErrorKind::Invalid) ? 400 : 500, "99", st.error().Message());
    return;
  }
  Envelope(res, 200, "00", "Status kirim semua tabel berhasil diperbarui");
}

void SlikHandler::UpdateStatusKirimTable(Request& req, Response& res) {
  StatusKirimRequest in;
  if (auto why = in.Read(req.body, true)) {
    Envelope(res, 400, "99", *why);
    return;
  }
  if (auto st = service_->UpdateStatusKirimTable(in.prefix, in.table, in.value); !st) {
    // Only Internal gives 500; every other kind is answered as a bad request.
    Envelope(res, st.error().Is(ErrorKind::Internal) ? 500 : 400, "99", st.error().Message());
    return;
  }
  Envelope(res, 200, "00", "Status kirim tabel berhasil diperbarui");
}

// Has no failure branch: whatever the service returns is sent as "00". Amounts go through Num,
// counts are sent as they are.
void SlikHandler::GetResume(Request& req, Response& res) {
  auto r = service_->GetResume(req.Query("prefixTable"), req.Query("kodeKantor"));
  WriteJSON(res, 200,
            ordered_json{{"responseCode", "00"},
                         {"responseMessage", "Berhasil mengambil resume"},
                         {"Response", ordered_json{{"baki_debet", Num(r.baki_debet)},
                                                   {"jumlah_aktif", r.jumlah_aktif},
                                                   {"nominal_lunas", Num(r.nominal_lunas)},
                                                   {"jumlah_lunas", r.jumlah_lunas},
                                                   {"nominal_debius", Num(r.nominal_debius)},
                                                   {"jumlah_debius", r.jumlah_debius}}}});
}

void SlikHandler::GetResumeCore(Request& req, Response& res) {
  WriteJSON(res, 200,
            ordered_json{{"kredit", Num(service_->GetResumeCore(req.Query("periode"), req.Query("kodeKantor")))}});
}

// Unlike the envelope routes, a failure is a bare error object, with 400 for a refused query and
// 500 for the rest.
void SlikHandler::GetResumeSelisih(Request& req, Response& res) {
  auto r = service_->ExplainResumeDifference(req.Query("periode"), req.Query("prefixTable"), req.Query("kodeKantor"));
  if (!r)
    return WriteJSON(res, r.error().Is(ErrorKind::Invalid) ? 400 : 500, ordered_json{{"error", r.error().Message()}});
  // Starts as an array so that a result without causes is sent as [] and not as null.
  ordered_json sebab = ordered_json::array();
  for (const auto& c : r->sebab)
    sebab.push_back(
        {{"kode", c.kode}, {"keterangan", c.keterangan}, {"rekening", c.rekening}, {"nominal", Num(c.nominal)},
         {"contoh", c.contoh}});
  WriteJSON(res, 200,
            ordered_json{{"laporan", Num(r->laporan)},
                         {"core", Num(r->core)},
                         {"selisih", Num(r->selisih)},
                         {"sesuai", r->sesuai},
                         {"sebab", sebab}});
}

// Searches by one field only, the first non-empty of the three in the order listed: cif=12&nik=34
// searches cif for 12 and ignores nik. The column name handed to the service is one of these three
// literals, not text from the request; keep that when adding a field.
void SlikHandler::GetHistory(Request& req, Response& res) {
  std::string column, value;
  for (const char* c : {"no_rekening", "cif", "nik"}) {
    std::string v = req.Query(c);
    if (!v.empty()) {
      column = c;
      value = v;
      break;
    }
  }
  if (column.empty()) {
    WriteJSON(res, 400,
              ordered_json{{"error", "Minimal satu field pencarian harus diisi (no_rekening, cif atau nik)"}});
    return;
  }
  auto r = service_->GetHistory(req.Query("segmen"), column, value);
  if (!r) {
    WriteJSON(res, 500, ordered_json{{"error", r.error().Message()}});
    return;
  }
  // No table to search is a success with zero rows and a message, and this reply carries no
  // tables_checked.
  if (r->no_tables) {
    WriteJSON(res, 200,
              ordered_json{{"success", true},
                           {"total", 0},
                           {"count", 0},
                           {"rows", ordered_json::array()},
                           {"message", "Tidak ada data ditemukan di tabel SLIK"}});
    return;
  }
  // Taken before the rows are moved into the reply. It fills both total and count.
  auto n = r->rows.size();
  WriteJSON(res, 200,
            ordered_json{{"success", true},
                         {"total", n},
                         {"count", n},
                         {"tables_checked", r->tables_checked},
                         {"rows", std::move(r->rows)}});
}

namespace {

// Shared by both register lists; reg picks which one is read. A failure is logged and sent as an
// envelope with 500.
void ListRegister(service::slik::SlikService& svc, Register reg, Response& res) {
  auto data = svc.ListRegister(reg);
  if (!data) {
    logger::Printf("❌ [SLIK] %v", data.error());
    return Envelope(res, 500, "99", data.error().Message());
  }
  WriteJSON(res, 200, ordered_json{{"responseCode", "00"}, {"data", *data}});
}

// Hands both lists to the service in one call, after both have been read and found valid, so a
// malformed unregistered list also stops the registered one from being saved. Failures carry their
// text under error, success under message, unlike the list route's envelope.
void SaveRegister(service::slik::SlikService& svc, Register reg, const char* message, Request& req, Response& res) {
  auto body = Body::Parse(req.body);
  std::vector<std::string> on, off;
  if (body) {
    on = body->Texts("registered");
    off = body->Texts("unregistered");
  }
  if (!body || !body->Valid()) {
    WriteJSON(res, 400, ordered_json{{"responseCode", "99"}, {"error", "Payload JSON tidak valid"}});
    return;
  }
  if (auto st = svc.SaveRegister(reg, on, off); !st) {
    WriteJSON(res, 500, ordered_json{{"responseCode", "99"}, {"error", st.error().Message()}});
    return;
  }
  WriteJSON(res, 200, ordered_json{{"responseCode", "00"}, {"message", message}});
}

}  // namespace

void SlikHandler::GetDebiusRegistered(Request&, Response& res) { ListRegister(*service_, Register::Debius, res); }

void SlikHandler::SaveDebiusRegistered(Request& req, Response& res) {
  SaveRegister(*service_, Register::Debius, "Berhasil menyimpan pendaftaran Debius", req, res);
}

void SlikHandler::GetHapusTagihRegistered(Request&, Response& res) {
  ListRegister(*service_, Register::HapusTagih, res);
}

void SlikHandler::SaveHapusTagihRegistered(Request& req, Response& res) {
  SaveRegister(*service_, Register::HapusTagih, "Berhasil menyimpan pendaftaran Hapus Tagih", req, res);
}

}  // namespace tarvik::http::slik
