// The SCV raw table routes, on the shared raw table engine. Only the four SCV
// tables are reached, under a registered SCV prefix, with columns checked
// against the live table; the templates (no prefix) only by an administrator.
#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/report/raw_table.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::http::scv {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::scv;
namespace rpt = service::report;

namespace {

json Field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? *it : json();
}

bool Accepted(const json& body) { return svc::FindTable(strVal(body, "table")) != nullptr; }

struct RawTarget {
  std::shared_ptr<const rpt::DbContext> ctx;
  svc::OpenTable t;
};

// The table a write names; nullopt after the reply.
std::optional<RawTarget> OpenForWrite(const rpt::ContextHolder& holder, const json& body, Request& req,
                                      Response& res) {
  std::string prefix = cleanName(strVal(body, "prefixTable"));
  // Without a prefix the rows go into the core-banking templates.
  if (prefix.empty() && !RequireAdmin(req, res)) return std::nullopt;
  auto ctx = holder.Get();
  auto t = svc::Open(*ctx->db, *ctx, prefix, strVal(body, "table"));
  if (!t) {
    writeEnvelope(res, t.error().Is(ErrorKind::Invalid) ? 400 : 500, "99", t.error().Message());
    return std::nullopt;
  }
  if (!t->Exists()) {
    writeEnvelope(res, 500, "99", fmt::Sprintf("Table '%s' doesn't exist", t->ref.table));
    return std::nullopt;
  }
  return RawTarget{ctx, std::move(*t)};
}

}  // namespace

void ScvHandler::RawBulkInsert(Request& req, Response& res) {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, false);
  if (!bulk || !bulk->head.is_object()) return writeEnvelope(res, 400, "99", "Invalid JSON payload");
  if (!Accepted(bulk->head) || !bulk->rows_array || bulk->rows == 0)
    return writeEnvelope(res, 400, "99", "Table & rows required");
  if (!bulk->all_objects) return writeEnvelope(res, 400, "99", "Invalid row structure");
  auto o = OpenForWrite(*ctx_, bulk->head, req, res);
  if (!o) return;
  auto n = rpt::RawBulkInsert(*o->ctx->db, o->t.ref, o->t.live, bulk->Rows());
  if (!n) return writeEnvelope(res, 500, "99", n.error().Message());
  writeJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"affectedRows", *n}});
}

void ScvHandler::RawInsert(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body) return writeEnvelope(res, 400, "99", "Invalid JSON payload");
  json row = Field(*body, "row");
  if (!Accepted(*body) || !row.is_object()) return writeEnvelope(res, 400, "99", "Table & row required");
  auto o = OpenForWrite(*ctx_, *body, req, res);
  if (!o) return;
  auto id = rpt::RawInsertRow(*o->ctx->db, o->t.ref, o->t.live, row);
  if (!id) return writeEnvelope(res, 500, "99", id.error().Message());
  writeJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"insertId", *id}});
}

// The web UI's bulk update names the report's table in full (prefix, "_", SCV
// table) with db "pelaporan" and no prefix: split it, so the prefix is checked
// as any other.
static void SplitFullName(json& body) {
  if (!strVal(body, "prefixTable").empty() || text::ToLower(strVal(body, "db")) != "pelaporan") return;
  std::string full = strVal(body, "table");
  if (svc::FindTable(full)) return;
  for (const auto& t : svc::Tables()) {
    std::string tail = "_" + t.table;
    if (full.size() <= tail.size() || full.compare(full.size() - tail.size(), tail.size(), tail) != 0) continue;
    std::string prefix = full.substr(0, full.size() - tail.size());
    if (!svc::ScvLifecycle().PrefixWellFormed(prefix)) return;
    body["table"] = t.table;
    body["prefixTable"] = prefix;
    return;
  }
}

void ScvHandler::RawUpdate(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body) return writeEnvelope(res, 400, "99", "Invalid JSON payload");
  SplitFullName(*body);
  if (!Accepted(*body)) return writeEnvelope(res, 400, "99", "Table required");
  json row = Field(*body, "row"), set = Field(*body, "set"), where = Field(*body, "where");
  bool by_id = row.is_object() && row.contains("id") && !row["id"].is_null();
  if (!by_id && !(set.is_object() && where.is_object())) return writeEnvelope(res, 400, "99", "Invalid payload for update");
  auto o = OpenForWrite(*ctx_, *body, req, res);
  if (!o) return;
  // An empty `where` updates every row: the UI asks the user before it sends one.
  Status st = by_id ? rpt::RawUpdateRow(*o->ctx->db, o->t.ref, o->t.live, row["id"], row)
                    : rpt::RawUpdateWhere(*o->ctx->db, o->t.ref, o->t.live, set, where, true);
  if (!st) return writeEnvelope(res, 500, "99", st.error().Message());
  writeEnvelope(res, 200, "00", "OK");
}

void ScvHandler::RawDelete(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body) return writeEnvelope(res, 400, "99", "Invalid JSON payload");
  if (!Accepted(*body) || Field(*body, "id").is_null()) return writeEnvelope(res, 400, "99", "Table & id required");
  auto o = OpenForWrite(*ctx_, *body, req, res);
  if (!o) return;
  if (auto st = rpt::RawDeleteRow(*o->ctx->db, o->t.ref, Field(*body, "id")); !st)
    return writeEnvelope(res, 500, "99", st.error().Message());
  writeEnvelope(res, 200, "00", "OK");
}

void ScvHandler::RawDeleteAll(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body) return writeEnvelope(res, 400, "99", "Invalid JSON payload");
  if (!Accepted(*body)) return writeEnvelope(res, 400, "99", "Table required");
  auto o = OpenForWrite(*ctx_, *body, req, res);
  if (!o) return;
  if (auto st = rpt::RawDeleteAll(*o->ctx->db, o->t.ref); !st) return writeEnvelope(res, 500, "99", st.error().Message());
  writeEnvelope(res, 200, "00", "All rows deleted");
}

}  // namespace tarvik::http::scv
