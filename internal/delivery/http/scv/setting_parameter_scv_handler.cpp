/*
 * Serves list, read, create, change and delete requests for the rows of sys_mysysid whose key
 * starts with SCV. Each route first passes a wrapper that checks for a connection and, for writes,
 * for an administrator. The handlers then check the key prefix, take a handle through DB(), and
 * build SQL around the column that ValueColumn picks. Outcomes past the wrapper go out through
 * SettingReply. The connection is the one piece of shared state, and a mutex guards it because
 * SetDB can replace it while requests run.
 */
#include "internal/delivery/http/scv/setting_parameter_scv_handler.h"

#include <charconv>

#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/param_choices.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::http::scv {

using nlohmann::ordered_json;

namespace {

// The HTTP status is 200 for failures too: callers must read responseCode, where "00" is success
// and "99" an error. Without data, responseData is sent as null.
void SettingReply(Response& res, const std::string& code, const std::string& message,
                  const ordered_json& data = nullptr) {
  WriteJSON(res, 200, ordered_json{{"responseCode", code}, {"responseMessage", message}, {"responseData", data}});
}

// The installation's value column: keyvalue<N> for SYS_INDEX_MY_ID = N > 0,
// else keyvalue. Built from digits only and quoted.
std::string ValueColumn(database::Executor& db) {
  auto row = db.QueryRow("SELECT keyvalue FROM sys_mysysid WHERE keyname='SYS_INDEX_MY_ID' LIMIT 1");
  if (row && *row && !(**row)[0].IsNull()) {
    std::string s(utils::TrimSpace((**row)[0].Text()));
    // The whole trimmed text must be a positive number that fits an int: "3" gives keyvalue3,
    // while "3a", "0", "-1", an empty text or an overflow falls through to plain keyvalue, as does
    // a failed query or a missing row.
    int n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (!s.empty() && ec == std::errc() && p == s.data() + s.size() && n > 0)
      return database::Quote("keyvalue" + std::to_string(n));
  }
  return "`keyvalue`";
}

// Only the SCV parameters are reached here, as the list shows them.
bool ScvKey(const std::string& key) { return key.size() >= 3 && text::ToUpper(key.substr(0, 3)) == "SCV"; }

constexpr const char* kNotScv = "Hanya parameter dengan awalan SCV yang dapat diakses";

// Turns SQL NULL into an empty string for GetOne; ListAll keeps it as JSON null instead.
std::string Nullable(const database::Value& v) { return v.IsNull() ? "" : v.Text(); }

}  // namespace

SettingParameterScvHandler::SettingParameterScvHandler(database::Handle sys) : sys_(std::move(sys)) {}

// Affects later DB() calls only; a handler that already holds its handle goes on with that one.
void SettingParameterScvHandler::SetDB(database::Handle sys) {
  std::lock_guard<std::mutex> lock(mu_);
  sys_ = std::move(sys);
}

// Returns a copy, so the mutex is held for the copy and not for the queries that follow.
database::Handle SettingParameterScvHandler::DB() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sys_;
}

// The route closures capture this, so the handler object must outlive the routes registered here.
void SettingParameterScvHandler::RegisterRoutes(Routes& root) {
  auto g = MountFullPaths(root, "/api/setting-parameter-scv");
  auto bind = [this](void (SettingParameterScvHandler::*fn)(Request&, Response&), bool admin) {
    return [this, fn, admin](Request& q, Response& r) {
      if (!DB()) return WriteEnvelope(r, 500, "99", "koneksi database sistem tidak tersedia");
      // Writes to system parameters are the administrator's.
      if (admin && !RequireAdmin(q, r)) return;
      (this->*fn)(q, r);
    };
  };
  g->Get("/api/setting-parameter-scv", bind(&SettingParameterScvHandler::ListAll, false));
  g->Get("/api/setting-parameter-scv/{id}", bind(&SettingParameterScvHandler::GetOne, false));
  g->Post("/api/setting-parameter-scv", bind(&SettingParameterScvHandler::Create, true));
  g->Put("/api/setting-parameter-scv/{id}", bind(&SettingParameterScvHandler::Update, true));
  g->Delete("/api/setting-parameter-scv/{id}", bind(&SettingParameterScvHandler::Delete, true));
}

void SettingParameterScvHandler::ListAll(Request&, Response& res) {
  // One handle serves both the column lookup and the main query, even if SetDB swaps the
  // connection between them.
  auto db = DB();
  // A column name cannot be bound as a parameter, so it is joined into the text; the alias lets
  // the loop read KEYVALUE whichever column was chosen.
  auto rows =
      db->Query("SELECT KEYNAME, " + ValueColumn(*db) +
                " as KEYVALUE, KETERANGAN FROM sys_mysysid WHERE LEFT(KEYNAME,3) IN ('SCV') ORDER BY KEYNAME DESC");
  if (!rows) return SettingReply(res, "99", "Gagal ambil daftar: " + rows.error().Message());
  // Becomes an array at the first row, so an empty result is sent as null, not as [].
  ordered_json list = nullptr;
  for (const auto& r : *rows) {
    if (list.is_null()) list = ordered_json::array();
    ordered_json o = ordered_json::object();
    for (const char* k : {"KEYNAME", "KEYVALUE", "KETERANGAN"})
      o[k] = r[k].IsNull() ? ordered_json(nullptr) : ordered_json(r[k].Text());
    list.push_back(std::move(o));
  }
  SettingReply(res, "00", "Daftar setting parameter", list);
}

void SettingParameterScvHandler::GetOne(Request& req, Response& res) {
  std::string key = req.Param("id");
  // Same reply as for a missing row, so the caller cannot tell whether a key outside the prefix
  // exists.
  if (!ScvKey(key)) return SettingReply(res, "99", "Data tidak ditemukan");
  auto db = DB();
  auto row = db->QueryRow(
      "SELECT KEYNAME, " + ValueColumn(*db) + " as KEYVALUE, KETERANGAN FROM sys_mysysid WHERE KEYNAME = ? LIMIT 1",
      key);
  // A failed query and an absent row are answered alike; the database error is not passed on.
  if (!row || !*row) return SettingReply(res, "99", "Data tidak ditemukan");
  const auto& r = **row;
  SettingReply(res, "00", "Data ditemukan",
               ordered_json{{"KEYNAME", Nullable(r["KEYNAME"])},
                            {"KEYVALUE", Nullable(r["KEYVALUE"])},
                            {"KETERANGAN", Nullable(r["KETERANGAN"])}});
}

void SettingParameterScvHandler::Create(Request& req, Response& res) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // check catches.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return SettingReply(res, "99", "Invalid payload: body bukan objek JSON");
  std::string key = StrVal(body, "keyname");
  if (key.empty()) return SettingReply(res, "99", "keyname wajib diisi");
  if (!ScvKey(key)) return SettingReply(res, "99", kNotScv);
  // What gets stored is the value this check returns, not the text taken from the body.
  auto value = service::CheckParamValue(key, StrVal(body, "keyvalue"));
  if (!value) return SettingReply(res, "99", value.error().Message());
  auto db = DB();
  auto r = db->Exec("INSERT INTO sys_mysysid (keyname, " + ValueColumn(*db) + ", keterangan) VALUES (?, ?, ?)", key,
                    *value, StrVal(body, "keterangan"));
  if (!r) return SettingReply(res, "99", "Gagal simpan: " + r.error().Message());
  SettingReply(res, "00", "Berhasil simpan setting parameter", ordered_json{{"param_key", key}});
}

void SettingParameterScvHandler::Update(Request& req, Response& res) {
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return SettingReply(res, "99", "Invalid payload: body bukan objek JSON");
  std::string id = req.Param("id");
  std::string key = StrVal(body, "keyname");
  if (key.empty()) return SettingReply(res, "99", "keyname wajib diisi");
  // Both names must carry the prefix: checking one alone would let a rename pull in a parameter
  // from outside the SCV group or push one out of it.
  if (!ScvKey(key) || !ScvKey(id)) return SettingReply(res, "99", kNotScv);
  // The value is checked against the new key, the name the row will have afterwards.
  auto value = service::CheckParamValue(key, StrVal(body, "keyvalue"));
  if (!value) return SettingReply(res, "99", value.error().Message());
  auto db = DB();
  // The id is bound last and finds the row by its old name, while key writes the new one; when
  // they are equal, only the value and the description change.
  auto r =
      db->Exec("UPDATE sys_mysysid SET keyname = ?, " + ValueColumn(*db) + " = ?, keterangan = ? WHERE keyname = ?",
               key, *value, StrVal(body, "keterangan"), id);
  if (!r) return SettingReply(res, "99", "Gagal update: " + r.error().Message());
  SettingReply(res, "00", "Berhasil update setting parameter", ordered_json{{"id", id}, {"param_key", key}});
}

void SettingParameterScvHandler::Delete(Request& req, Response& res) {
  std::string id = req.Param("id");
  if (!ScvKey(id)) return SettingReply(res, "99", kNotScv);
  auto r = DB()->Exec("DELETE FROM sys_mysysid WHERE keyname = ?", id);
  if (!r) return SettingReply(res, "99", "Gagal hapus: " + r.error().Message());
  // The statement also succeeds when no row matches, so the affected count is what reveals an
  // unknown id.
  if (r->affected == 0) return SettingReply(res, "99", "Data tidak ditemukan");
  SettingReply(res, "00", "Berhasil hapus", ordered_json{{"deleted", ordered_json{{"id", id}}}});
}

}  // namespace tarvik::http::scv
