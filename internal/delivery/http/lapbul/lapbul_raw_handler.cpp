// The raw table routes of the monthly report, on the shared raw table engine.
#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/lapbul_tables.h"
#include "internal/service/report/raw_table.h"
#include "pkg/errors/format.h"

namespace tarvik::http::lapbul {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::lapbul;
namespace rpt = service::report;

namespace {

// The body of a raw route: an object whose table, prefixTable and db are texts,
// data an object and rows an array when present.
std::optional<json> DecodeRawValue(json j) {
  // A body of null counts as an empty object, so the lookups in the callers have an object to work
  // on.
  if (j.is_null()) return json::object();
  if (!j.is_object()) return std::nullopt;
  // A null member passes as if absent; one of another type refuses the whole body, so {"table": 5}
  // is not read as a missing name.
  for (const char* k : {"table", "prefixTable", "db"}) {
    auto it = j.find(k);
    if (it != j.end() && !it->is_null() && !it->is_string()) return std::nullopt;
  }
  if (auto it = j.find("data"); it != j.end() && !it->is_null() && !it->is_object()) return std::nullopt;
  if (auto it = j.find("rows"); it != j.end() && !it->is_null() && !it->is_array()) return std::nullopt;
  return j;
}

// Parses without exceptions: broken JSON yields a discarded value, which ends here as nullopt like
// a body of the wrong shape.
std::optional<json> DecodeRaw(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return DecodeRawValue(std::move(j));
}

// A missing key and an explicit null both come back as null, so callers need one test for the two.
json Field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? *it : json();
}

// What a write needs once the checks are done. It keeps the context it was opened with, so the
// table reference and the handle used for the write belong together even if the holder is given
// another database meanwhile.
struct RawTarget {
  json body;
  std::shared_ptr<const rpt::DbContext> ctx;
  svc::FormTable t;
};

// Decodes the body and opens its table for a write; on failure writes the refusal.
std::optional<RawTarget> OpenRaw(const rpt::ContextHolder& holder, const Request& req, Response& res) {
  // The checks run in this order: body shape, database handle, table name, administrator. The last
  // needs the opened table, since it asks whether its reference lies in the core-banking database.
  auto body = DecodeRaw(req.body);
  if (!body) {
    Reply(res, "99", "Payload JSON tidak valid");
    return std::nullopt;
  }
  auto ctx = holder.Get();
  if (!ctx->db) {
    Reply(res, "99", "koneksi database utama tidak tersedia");
    return std::nullopt;
  }
  auto t = svc::OpenFormTable(*ctx->db, *ctx, Text(*body, "table"), Text(*body, "prefixTable"), Text(*body, "db"));
  if (!t) {
    Reply(res, "99", t.error().Message());
    return std::nullopt;
  }
  // RequireAdmin runs only for a core-banking table; when it refuses, nothing more is written to
  // res here.
  if (rpt::InCoreBanking(*ctx, t->ref) && !RequireAdmin(req, res)) return std::nullopt;
  return RawTarget{std::move(*body), ctx, std::move(*t)};
}

}  // namespace

void LapbulHandler::RawSelect(Request& req, Response& res) {
  std::string table = req.Query("table");
  if (table.empty()) return Reply(res, "99", "Parameter table wajib diisi");
  auto ctx = ctx_->Get();
  if (!ctx->db) return Reply(res, "99", "koneksi database utama tidak tersedia");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, table, req.Query("prefixTable"), req.Query("db"));
  if (!t) return Reply(res, "99", t.error().Message());
  auto rows = rpt::RawSelectAll(*ctx->db, t->ref);
  if (!rows) return Reply(res, "99", rows.error().Message());
  // An empty optional stays null in the reply; a present but empty list becomes [].
  ordered_json data = nullptr;
  if (*rows) {
    data = ordered_json::array();
    for (auto& r : **rows) data.push_back(std::move(r));
  }
  writeJSON(res, 200,
            ordered_json{{"responseCode", "00"}, {"responseMessage", "Data berhasil diambil"}, {"responseData", data}});
}

void LapbulHandler::RawInsert(Request& req, Response& res) {
  auto o = OpenRaw(*ctx_, req, res);
  if (!o) return;
  auto& body = o->body;
  auto& ctx = o->ctx;
  auto* t = &o->t;
  json data = Field(body, "data");
  if (data.is_null()) data = json::object();
  if (auto st = rpt::RawInsertRow(*ctx->db, t->ref, t->live, data); !st) return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil ditambahkan");
}

void LapbulHandler::RawUpdate(Request& req, Response& res) {
  auto o = OpenRaw(*ctx_, req, res);
  if (!o) return;
  auto& body = o->body;
  auto& ctx = o->ctx;
  auto* t = &o->t;
  json data = Field(body, "data");
  if (data.is_null()) data = json::object();
  // The id is handed on as the JSON value it came as, or as null when missing.
  if (auto st = rpt::RawUpdateRow(*ctx->db, t->ref, t->live, Field(body, "id"), data); !st)
    return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil diperbarui");
}

void LapbulHandler::RawDelete(Request& req, Response& res) {
  auto o = OpenRaw(*ctx_, req, res);
  if (!o) return;
  auto& body = o->body;
  auto& ctx = o->ctx;
  auto* t = &o->t;
  if (auto st = rpt::RawDeleteRow(*ctx->db, t->ref, Field(body, "id")); !st)
    return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil dihapus");
}

void LapbulHandler::RawDeleteAll(Request& req, Response& res) {
  auto o = OpenRaw(*ctx_, req, res);
  if (!o) return;
  if (auto st = rpt::RawDeleteAll(*o->ctx->db, o->t.ref); !st) return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Seluruh data berhasil dihapus");
}

void LapbulHandler::RawBulkInsert(Request& req, Response& res) {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, false);
  std::optional<json> body;
  // A rows member that is not a list refuses the body. body is set only when bulk was read, so the
  // test after this also guards the later uses of bulk; just its head is moved out.
  if (bulk && !(bulk->rows_present && !bulk->rows_array)) body = DecodeRawValue(std::move(bulk->head));
  if (!body) return Reply(res, "99", "Payload JSON tidak valid");
  // Answers before the database or table is looked at: {"table": "x", "rows": []} gives "00" even
  // when that table could not be opened.
  if (!bulk->rows_array || bulk->rows == 0) return Reply(res, "00", "Tidak ada data untuk diinsert");
  // OpenRaw does not fit here, as it parses the whole body into one document; its remaining checks
  // are repeated in the same order.
  auto ctx = ctx_->Get();
  if (!ctx->db) return Reply(res, "99", "koneksi database utama tidak tersedia");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, Text(*body, "table"), Text(*body, "prefixTable"), Text(*body, "db"));
  if (!t) return Reply(res, "99", t.error().Message());
  if (rpt::InCoreBanking(*ctx, t->ref) && !RequireAdmin(req, res)) return;
  auto n = rpt::RawBulkInsert(*ctx->db, t->ref, t->live, bulk->Rows());
  if (!n) return Reply(res, "99", n.error().Message());
  Reply(res, "00", fmt::Sprintf("Berhasil bulk insert %d baris", *n));
}

}  // namespace tarvik::http::lapbul
