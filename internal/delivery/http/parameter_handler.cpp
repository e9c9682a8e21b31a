/*
 * Answers the settings pages by calling the parameter service and turning its Result into an
 * envelope reply, code "00" on success and "99" on failure. One set of handlers is mounted under
 * two prefixes, and just the list route differs between them. POST and PUT share the body reader
 * and the service's Upsert; they differ in where the row's id comes from. The list of known
 * choices and the cache refresh stand apart from the rows and do not use the parameter service.
 */
#include "internal/delivery/http/parameter_handler.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "internal/service/param_choices.h"
#include "internal/service/parameter_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An absent value or description is sent as null, not left out, so each row carries the same three
// keys; the ordered type keeps them in this order.
ordered_json ItemJSON(const domain::SettingParameterItem& it) {
  ordered_json j;
  j["KEYNAME"] = it.keyname;
  j["KEYVALUE"] = it.keyvalue ? ordered_json(*it.keyvalue) : ordered_json(nullptr);
  j["KETERANGAN"] = it.keterangan ? ordered_json(*it.keterangan) : ordered_json(nullptr);
  return j;
}

// The value stays optional so that a missing or null one reaches the service as no value, distinct
// from an empty text. The other two fall back to "".
struct Body {
  std::string keyname;
  std::optional<std::string> keyvalue;
  std::string keterangan;
};

// A text stays as sent, untrimmed; another JSON value is taken as its JSON text.
std::optional<std::string> Text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // The number 5 becomes "5" and true becomes "true". The replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives nullopt for text that is not JSON, an empty body included, and for a top-level array,
// string, number or boolean; the callers answer that with 400. A literal null counts as an empty
// object, so the key name becomes "" and the service decides what to do with it.
std::optional<Body> ReadBody(const std::string& raw) {
  // With exceptions turned off, bad text yields a discarded value, which has to be tested before
  // it is used.
  json j = json::parse(raw, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_null())) return std::nullopt;
  if (j.is_null()) j = json::object();
  Body b;
  b.keyname = Text(j, "keyname").value_or("");
  b.keyvalue = Text(j, "keyvalue");
  b.keterangan = Text(j, "keterangan").value_or("");
  return b;
}

void Fail99(Response& res, const std::string& message, int status = 500) { response::JSON(res, status, "99", message); }
// A refusal of the request is the client's, anything else the server's.
int StatusOf(const Error& e) { return e.Is(ErrorKind::Invalid) ? 400 : e.Is(ErrorKind::NotFound) ? 404 : 500; }

}  // namespace

ParameterHandler::ParameterHandler(std::shared_ptr<service::ParameterService> svc,
                                   std::shared_ptr<service::SysParamService> sys_param)
    : svc_(std::move(svc)), sys_param_(std::move(sys_param)) {}

// The routes capture this object by plain pointer, so it must live for as long as they can be
// called.
void ParameterHandler::RegisterRoutes(Routes& api) {
  for (const char* prefix : {"/setting-parameter", "/setting-parameter-slik"}) {
    auto g = api.Group(prefix);
    bool slik = std::string(prefix).ends_with("-slik");
    // The flag is captured by value because the loop variable is gone by the time a request
    // arrives.
    g->Get("/", [this, slik](Request& q, Response& r) { slik ? ListSlik(q, r) : ListAll(q, r); });
    g->Post("/", AdminOnly([this](Request& q, Response& r) { Create(q, r); }));
    g->Get("/{id}", [this](Request& q, Response& r) { GetOne(q, r); });
    g->Put("/{id}", AdminOnly([this](Request& q, Response& r) { Upsert(q, r); }));
    g->Delete("/{id}", AdminOnly([this](Request& q, Response& r) { Delete(q, r); }));
  }
  api.Get("/setting-parameter-pilihan", [this](Request& q, Response& r) { ListChoices(q, r); });
  api.Post("/admin/refresh-sysparam", [this](Request& q, Response& r) { RefreshSysParam(q, r); });
}

namespace {
// The error test comes first because reading a Result that holds no value is undefined. An empty
// list is sent as [], since the array is created as one; a default JSON value would be sent as
// null.
void WriteList(Response& res, const Result<std::vector<domain::SettingParameterItem>>& list) {
  if (!list) return Fail99(res, "Gagal ambil daftar: " + list.error().Message());
  ordered_json arr = ordered_json::array();
  for (const auto& it : *list) arr.push_back(ItemJSON(it));
  response::JSONOrdered(res, 200, "00", "Daftar setting parameter", arr);
}
}  // namespace

void ParameterHandler::ListAll(Request&, Response& res) { WriteList(res, svc_->ListAll()); }

void ParameterHandler::ListSlik(Request&, Response& res) { WriteList(res, svc_->ListSlik()); }

// The result has two layers: a failed read answers 500, while a read that worked but found no row
// answers 404. Both tests must pass before the double dereference.
void ParameterHandler::GetOne(Request& req, Response& res) {
  auto item = svc_->GetOne(req.Param("id"));
  if (!item) return Fail99(res, "Gagal ambil data: " + item.error().Message());
  if (!*item) return Fail99(res, "Data tidak ditemukan", 404);
  response::JSONOrdered(res, 200, "00", "Data ditemukan", ItemJSON(**item));
}

// The key name is passed both as the id and as the name, so POST needs no id in its path. The
// returned mode is checked for failure alone, so the reply does not tell an insert from an update.
void ParameterHandler::Create(Request& req, Response& res) {
  auto body = ReadBody(req.body);
  if (!body) return Fail99(res, "Format request tidak valid", 400);
  auto mode = svc_->Upsert(body->keyname, body->keyname, body->keyvalue, body->keterangan);
  if (!mode) return Fail99(res, "Gagal simpan: " + mode.error().Message(), StatusOf(mode.error()));
  response::JSON(res, 200, "00", "Berhasil simpan setting parameter", json{{"param_key", body->keyname}});
}

// The id comes from the path and the name from the body, so the two may differ; the service
// receives both.
void ParameterHandler::Upsert(Request& req, Response& res) {
  auto body = ReadBody(req.body);
  if (!body) return Fail99(res, "Format request tidak valid", 400);
  std::string id = req.Param("id");
  auto mode = svc_->Upsert(id, body->keyname, body->keyvalue, body->keterangan);
  if (!mode) return Fail99(res, "Gagal update atau insert: " + mode.error().Message(), StatusOf(mode.error()));
  // Another mode than "update" is answered as an insert, and that reply leaves out the id.
  if (*mode == "update") {
    response::JSON(res, 200, "00", "✅ Berhasil update setting parameter",
                   json{{"id", id}, {"mode", "update"}, {"param_key", body->keyname}});
    return;
  }
  response::JSON(res, 200, "00", "🆕 Parameter baru berhasil ditambahkan",
                 json{{"mode", "insert"}, {"param_key", body->keyname}});
}

void ParameterHandler::Delete(Request& req, Response& res) {
  std::string id = req.Param("id");
  auto n = svc_->Delete(id);
  if (!n) return Fail99(res, "Gagal hapus: " + n.error().Message());
  // A delete that ran but removed no row is a 404, unlike a failed one, which was answered just
  // above.
  if (*n == 0) return Fail99(res, "Data tidak ditemukan", 404);
  response::JSON(res, 200, "00", "Berhasil hapus", json{{"deleted", json{{"id", id}}}});
}

void ParameterHandler::ListChoices(Request&, Response& res) {
  ordered_json arr = ordered_json::array();
  for (const auto& c : service::KnownParamChoices()) {
    ordered_json j;
    j["KEYNAME"] = c.key;
    j["pilihan"] = c.values;
    j["arti"] = c.meaning;
    arr.push_back(std::move(j));
  }
  response::JSONOrdered(res, 200, "00", "Daftar nilai parameter", arr);
}

void ParameterHandler::RefreshSysParam(Request&, Response& res) {
  // A failed reload leaves the cache empty, so every key is read afresh anyway.
  (void)sys_param_->ClearCache();
  res.Send(200, "SysParam & CkpnParam cache cleared", "text/plain; charset=utf-8");
}

}  // namespace tarvik::http
