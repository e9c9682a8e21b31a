/*
 * Turns backup and restore requests into BackupService calls and their results into JSON replies
 * or file downloads. A restore is meant to follow a preview: the preview returns konfirmasiPrefix
 * and konfirmasiSumber, and the restore reads form fields of the same names and hands them to the
 * service, which decides whether to go on. Uploads reach the service as an opener instead of as
 * bytes in memory. The handler keeps no state between requests beyond the service, the stream
 * interval and the upload limit.
 */
#include "internal/delivery/http/maintenance/backup_handler.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/maintenance/backup_service.h"
#include "pkg/osx/files.h"
#include "pkg/response/response.h"
#include "pkg/utils/upload.h"

namespace tarvik::http {

namespace {

// ordered_json writes keys in the order they are added, so message comes before success.
void Reply(Response& res, int status, bool success, const std::string& message) {
  nlohmann::ordered_json j;
  j["message"] = message;
  j["success"] = success;
  response::WriteOrderedJSON(res, status, j);
}

// The file is removed once sent: a copy of the bank's reports stays nowhere.
void Download(Response& res, const std::string& path) {
  res.status = 200;
  // Only the last part of the path is offered as the download name; the server's folder is not
  // shown to the client.
  res.SendFile(path, "application/octet-stream", osx::PathText(osx::Path(path).filename()));
  // The path is captured by copy because the cleanup runs after this function has returned. The
  // error_code overload keeps a failed removal from throwing there.
  res.cleanup = [path] {
    std::error_code ec;
    std::filesystem::remove(osx::Path(path), ec);
  };
}

// The upload read from its start, from disk when it was spooled there.
service::BackupOpener Opener(const utils::UploadedFile& up) {
  // The closure holds a reference, so the upload must outlive it; callers keep it in a local until
  // the service call returns. Each call opens the upload anew, which lets the service read it more
  // than once.
  return [&up] { return up.Open(); };
}

}  // namespace

BackupHandler::BackupHandler(std::shared_ptr<service::BackupService> svc, std::chrono::milliseconds tick,
                             uint64_t max_restore_bytes)
    : svc_(std::move(svc)), tick_(tick), max_restore_bytes_(max_restore_bytes) {}

// The route closures capture this, so the handler has to live as long as the routes do.
void BackupHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/backup");
  g->Get("/api/backup/progress", [this](Request& q, Response& r) { ProgressSSE(q, r); });
  g->Get("/api/backup/dbpelaporan-full-backup", AdminOnly([this](Request& q, Response& r) { FullBackup(q, r); }));
  const auto cap = static_cast<size_t>(max_restore_bytes_);
  g->PostUpload("/api/backup/dbpelaporan-full-restore", cap,
                AdminOnly([this](Request& q, Response& r) { FullRestore(q, r); }));
  // "{type}-backup-file" and "{type}-restore-file": the type runs to the first hyphen.
  auto split = [](const std::string& file, std::string_view suffix, std::string* type) {
    // For "abc-backup-file" the hyphen is at 3, the rest is "backup-file" and the type is "abc".
    // "a-b-backup-file" does not match, because the rest is "b-backup-file". The type may come out
    // empty, and it is left untouched when the result is false.
    size_t dash = file.find('-');
    if (dash == std::string::npos || file.substr(dash + 1) != suffix) return false;
    *type = file.substr(0, dash);
    return true;
  };
  // split is captured by copy because the closure outlives this function.
  g->Get("/api/backup/{file}", [this, split](Request& q, Response& r) {
    std::string type;
    if (!split(q.Param("file"), "backup-file", &type)) return response::JSON(r, 404, "99", "Route tidak ditemukan");
    BackupByType(q, r, type);
  });
  // One upload route serves the restore by type and both previews; the file segment decides which
  // one runs.
  g->PostUpload("/api/backup/{file}", cap, AdminOnly([this, split](Request& q, Response& r) {
                  std::string type;
                  if (split(q.Param("file"), "restore-file", &type)) return RestoreByType(q, r, type);
                  // Must be tested before the split below, which would also match this name and
                  // take it for a preview of type "dbpelaporan".
                  if (q.Param("file") == "dbpelaporan-restore-preview") return FullRestorePreview(q, r);
                  if (split(q.Param("file"), "restore-preview", &type)) return RestorePreview(q, r, type);
                  response::JSON(r, 404, "99", "Route tidak ditemukan");
                }));
  // What a restore replaced, kept in the backup folder for an undo.
  g->Get("/api/backup/saved", AdminOnly([this](Request& q, Response& r) { SavedList(q, r); }));
  g->Get("/api/backup/saved/{name}", AdminOnly([this](Request& q, Response& r) { SavedFile(q, r); }));
}

// Sends the backup progress as server-sent events, one per tick. The stream does not stop when a
// backup finishes: it ends when the client is gone, the request's deadline passes or a write
// fails.
void BackupHandler::ProgressSSE(Request& req, Response& res) {
  res.status = 200;
  res.SetHeader("Cache-Control", "no-cache");
  res.SetHeader("Connection", "keep-alive");
  res.SetHeader("Access-Control-Allow-Origin", "*");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = req.deadline;
  // A deadline still at the clock's epoch means none was set. Without this test such a request
  // would look long overdue and end at once.
  const bool has_deadline = deadline.time_since_epoch().count() != 0;
  // Copies, so that the stream function depends on neither this nor the request.
  auto svc = svc_;
  auto tick = tick_;
  res.Stream("text/event-stream", [svc, tick, deadline, has_deadline](StreamWriter& w) {
    // The first event goes out one tick after the start, not at once.
    auto next = Clock::now() + tick;
    for (;;) {
      // The wait is cut into slices of at most 50 ms, so a lost client or a passed deadline is
      // noticed soon even with a long tick. A tick of 500 ms takes about ten slices.
      while (Clock::now() < next) {
        if (!w.ClientAlive() || (has_deadline && Clock::now() >= deadline)) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), next - Clock::now()));
      }
      auto s = svc->Progress().Get();
      // The blank line ends an event in this format, so the marshalled progress has to stay on one
      // line.
      if (!w.Write("data: " + service::BackupProgressTracker::Marshal(s) + "\n\n")) return;
      // Counted from the planned time and not from now, so slow writes do not shift the rhythm.
      // After a stall longer than a tick, the overdue events follow one another without a wait.
      next += tick;
    }
  });
}

void BackupHandler::BackupByType(Request& req, Response& res, const std::string& type) {
  // A GET carries no form, so the prefix comes from the query here, while restores read it from
  // the upload's fields.
  auto path = svc_->BackupByType(type, req.Query("prefixTable"));
  if (!path) {
    // An unknown type or prefix is the request's fault, not the server's.
    const int status = path.error().Is(ErrorKind::Invalid) ? 400 : 500;
    return Reply(res, status, false, "Gagal backup: " + path.error().Message());
  }
  Download(res, *path);
}

namespace {

// Keeps the order of the list. It starts out as an array, so an empty list is written as [] and
// not as null.
nlohmann::ordered_json Counts(const std::vector<service::BackupService::TableCount>& tables) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& t : tables) out.push_back({{"table", t.table}, {"rows", t.rows}});
  return out;
}

std::string BaseName(const std::string& path) { return osx::PathText(osx::Path(path).filename()); }

// A record's time as the pages show it; a time without a zone is WIB.
std::string Wib(const std::string& waktu) {
  // A time that cannot be converted comes back empty, and the recorded text is then shown as it
  // is.
  std::string wib = service::BackupTimeWib(waktu);
  return wib.empty() ? waktu : wib;
}

// Refusals of the request's own making answer 4xx: a confirmation missing (409)
// or a rule of the restore (400).
int StatusOf(const Error& e) {
  if (e.Is(ErrorKind::Conflict)) return 409;
  return e.Is(ErrorKind::Invalid) ? 400 : 500;
}

}  // namespace

// Restores one report from an upload. The service does the work and checks the confirmations; the
// rest of this method words the outcome twice, as a sentence in message and as separate fields for
// the page.
void BackupHandler::RestoreByType(Request& req, Response& res, const std::string& type) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca form data: " + up.error().Message());
  service::BackupService::RestoreConfirm confirm{up->GetParam("konfirmasiPrefix"), up->GetParam("konfirmasiSumber")};
  confirm.sent = up->GetParam(service::report::kConfirmSentKey);
  // The form field wins, and the query is read only when the form has none.
  if (confirm.sent.empty()) confirm.sent = req.Query(service::report::kConfirmSentKey);
  // The user and file name travel with the confirmation. Without a session the user is left empty.
  confirm.user = req.session ? req.session->user_name : "";
  confirm.file = up->filename;
  auto done = svc_->RestoreByType(type, Opener(*up), up->GetParam("prefixTable"), confirm);
  if (!done) {
    // This refusal has a JSON body of its own, so it must be picked out before the general reply,
    // which would reduce it to a message.
    if (auto sent = report::SentRefusalJSON(done.error())) return response::WriteOrderedJSON(res, 409, *sent);
    return Reply(res, StatusOf(done.error()), false, "Gagal restore: " + done.error().Message());
  }
  std::string message = "Restore berhasil: " + std::to_string(done->restored) + " tabel, " +
                        std::to_string(done->rows) + " baris dipulihkan";
  // Tables the file holds empty lost their rows: named, so nobody is surprised by an empty form.
  if (!done->emptied.empty()) message += "; " + std::to_string(done->emptied.size()) + " tabel dikosongkan:";
  // Two emptied tables a and b with 3 and 5 rows add "; 2 tabel dikosongkan: a (3 baris), b (5
  // baris)". The first name follows a space, later ones a comma.
  for (size_t i = 0; i < done->emptied.size(); ++i)
    message += (i ? ", " : " ") + done->emptied[i].table + " (" + std::to_string(done->emptied[i].rows) + " baris)";
  // Rows the file holds that went nowhere are named, in the message and one by one.
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
  if (!done->skipped.empty()) message += "; " + std::to_string(done->skipped.size()) + " tabel dilewati:";
  for (size_t i = 0; i < done->skipped.size(); ++i) {
    const auto& s = done->skipped[i];
    message += (i ? ", " : " ") + s.table + " (" + s.reason + ")";
    skipped.push_back({{"table", s.table}, {"reason", s.reason}});
  }
  message += ". Isi sebelumnya disimpan di " + BaseName(done->saved);
  nlohmann::ordered_json j;
  j["message"] = message;
  j["success"] = true;
  j["tabel"] = Counts(done->tables);
  j["baris"] = done->rows;
  j["dikosongkan"] = Counts(done->emptied);
  j["backupSebelum"] = BaseName(done->saved);
  // Present only when a table was skipped, whereas dikosongkan is written even when it is [].
  if (!done->skipped.empty()) j["skipped"] = std::move(skipped);
  response::WriteOrderedJSON(res, 200, j);
}

// Sets the target report beside the uploaded file so that the user can compare them before
// restoring. It takes the same file and prefixTable fields as the restore.
void BackupHandler::RestorePreview(Request& req, Response& res, const std::string& type) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca form data: " + up.error().Message());
  auto p = svc_->PreviewRestore(type, Opener(*up), up->GetParam("prefixTable"));
  if (!p) return Reply(res, StatusOf(p.error()), false, "Gagal membaca berkas backup: " + p.error().Message());
  nlohmann::ordered_json target{{"module", p->module},         {"prefix", p->prefix},
                                {"periode", p->periode},       {"database", p->database},
                                {"tables", Counts(p->target)}, {"dikosongkan", Counts(p->emptied)}};
  // keterangan tells whether the file carries a record about itself. Without one the fields below
  // are left out, not sent as null, so clients must check it first.
  nlohmann::ordered_json file{{"keterangan", p->file.record.has_value()}};
  if (const auto& r = p->file.record) {
    file["module"] = r->module;
    file["prefix"] = r->prefix;
    file["periode"] = r->periode;
    file["type"] = r->type;
    file["database"] = r->database;
    file["waktu"] = Wib(r->waktu);
    file["versi"] = r->versi;
  }
  file["tables"] = Counts(p->file.tables);
  nlohmann::ordered_json j;
  // An empty confirm_source means there is no foreign origin to confirm. A file from another
  // period or bank still gets success true, because the preview itself worked.
  j["message"] =
      p->confirm_source.empty() ? "Berkas cocok dengan laporan tujuan" : "Berkas berasal dari periode atau bank lain";
  j["success"] = true;
  j["target"] = std::move(target);
  j["berkas"] = std::move(file);
  j["samaPeriode"] = p->same_periode;
  j["samaBank"] = p->same_bank;
  j["konfirmasiPrefix"] = p->prefix;
  j["konfirmasiSumber"] = p->confirm_source;
  response::WriteOrderedJSON(res, 200, j);
}

void BackupHandler::SavedList(Request&, Response& res) {
  const service::KeepRule rule = svc_->Saved().Rule();
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& e : svc_->ListSaved()) {
    files.push_back({{"name", e.name},
                     {"type", e.record.type},
                     {"module", e.record.module},
                     {"prefix", e.record.prefix},
                     {"periode", e.record.periode},
                     {"waktu", e.waktu},
                     {"ukuran", e.size}});
  }
  nlohmann::ordered_json j;
  // The count has to be taken before files is moved into the reply further down.
  j["message"] = std::to_string(files.size()) + " berkas isi sebelum restore";
  j["success"] = true;
  j["aturan"] = service::KeepRuleText(rule);
  j["simpanPerLaporan"] = rule.per_report;
  j["simpanDatabase"] = rule.full;
  j["berkas"] = std::move(files);
  response::WriteOrderedJSON(res, 200, j);
}

void BackupHandler::SavedFile(Request& req, Response& res) {
  const std::string name = req.Param("name");
  // Only a plain file name of this server's backup folder whose record names its databases.
  auto path = svc_->FindSaved(name);
  // Whatever the reason FindSaved gives, the client sees the same 404.
  if (!path) return Reply(res, 404, false, "Berkas backup tidak ditemukan");
  res.status = 200;
  // No cleanup is set here, unlike in Download, so the kept file can be fetched again.
  res.SendFile(*path, "application/octet-stream", name);
}

void BackupHandler::FullBackup(Request&, Response& res) {
  auto path = svc_->BackupFullPelaporan();
  // The request has no input that could be at fault, so a failure is answered with 500.
  if (!path) return Reply(res, 500, false, "Gagal full backup pelaporan: " + path.error().Message());
  Download(res, *path);
}

// Works like the restore by type, but for the whole reporting database: no type or prefix is read,
// and the reply lists neither emptied nor skipped tables.
void BackupHandler::FullRestore(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca berkas backup: " + up.error().Message());
  service::BackupService::RestoreConfirm confirm{up->GetParam("konfirmasiPrefix"), up->GetParam("konfirmasiSumber")};
  confirm.user = req.session ? req.session->user_name : "";
  confirm.file = up->filename;
  auto done = svc_->RestoreFullPelaporan(Opener(*up), confirm);
  if (!done)
    return Reply(res, StatusOf(done.error()), false, "Gagal restore database pelaporan: " + done.error().Message());
  nlohmann::ordered_json j;
  j["message"] = "Restore database pelaporan berhasil: " + std::to_string(done->restored) + " tabel dan view, " +
                 std::to_string(done->rows) + " baris dipulihkan. Isi sebelumnya disimpan di " + BaseName(done->saved);
  j["success"] = true;
  j["tabel"] = Counts(done->tables);
  j["baris"] = done->rows;
  j["backupSebelum"] = BaseName(done->saved);
  response::WriteOrderedJSON(res, 200, j);
}

void BackupHandler::FullRestorePreview(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up) return Reply(res, 400, false, "Gagal membaca form data: " + up.error().Message());
  auto p = svc_->PreviewFullRestore(Opener(*up));
  if (!p) return Reply(res, StatusOf(p.error()), false, "Gagal membaca berkas backup: " + p.error().Message());
  nlohmann::ordered_json file{{"keterangan", p->record.has_value()}, {"objek", p->objects}};
  if (const auto& r = p->record) {
    file["database"] = r->database;
    file["databasePelaporan"] = r->database_pelaporan;
    file["waktu"] = Wib(r->waktu);
    file["versi"] = r->versi;
  }
  nlohmann::ordered_json j;
  // Only the bank is judged in this message; a full backup is not tied to one report period.
  j["message"] = p->confirm_source.empty() ? "Berkas cocok dengan database tujuan" : "Berkas berasal dari bank lain";
  j["success"] = true;
  j["target"] = {{"database", p->database}, {"databasePelaporan", p->database_pelaporan}};
  j["berkas"] = std::move(file);
  j["samaBank"] = p->same_bank;
  // Both values go back under the field names that FullRestore reads.
  j["konfirmasiPrefix"] = p->confirm_prefix;
  j["konfirmasiSumber"] = p->confirm_source;
  response::WriteOrderedJSON(res, 200, j);
}

}  // namespace tarvik::http
