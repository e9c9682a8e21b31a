// The annual report's raw table routes, on the shared raw table engine. Only
// the 29 annual-report tables are reached: under a registered LTBPR prefix in
// the reporting database, or the templates (writes there need role 1).
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/raw_table.h"
#include "pkg/errors/format.h"

namespace tarvik::http::ltbpr {

using nlohmann::json;
namespace rpt = service::report;

namespace {

// Reads a key without throwing. A missing key and an explicit null both come back as a null json,
// so callers test for the two with one is_null or is_object.
json Field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? *it : json();
}

// Gives the text of a key, or "" when it is missing or not a string. A body with "table": 5 is
// thus treated as one that names no table, and no type error is thrown.
std::string Text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// A table named by a request, reached only as one of the module's own.
struct RawTarget {
  // Keeps the context alive while the target is used: the handlers run their statements through
  // ctx->db after Open has returned.
  std::shared_ptr<const rpt::DbContext> ctx;
  rpt::TableRef ref;
  // The table's columns as the database has them now. Never empty in a target that Open returned.
  std::vector<rpt::LiveColumn> live;
};

// Turns a table name and an optional prefix into a target whose existence has been looked up. The
// name is not checked here, so callers must pass it through IsLtbprTable first. With prefix "P1"
// and table "t" the target is P1_t in the reporting database; with an empty prefix it is t in the
// main database.
Result<RawTarget> Open(service::ltbpr::LtbprService& svc, const std::string& table, const std::string& prefix) {
  auto ctx = svc.Context();
  auto conn = rpt::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  RawTarget t{ctx, {ctx->main_name, table}, {}};
  if (!prefix.empty()) {
    // The prefix has to pass before it is joined into a table name, since that name later becomes
    // part of SQL text.
    if (auto st = svc.CheckPrefix(**conn, prefix); !st) return Fail(st.error());
    t.ref = {ctx->pelaporan_name, prefix + "_" + table};
  }
  auto live = rpt::LiveColumns(**conn, t.ref);
  if (!live) return Fail(live.error());
  // A lookup that succeeds with no columns means there is no such table, so it is turned into an
  // error here.
  if (live->empty()) return Fail(fmt::Sprintf("tabel %s tidak ditemukan", t.ref.Qualified()));
  t.live = std::move(*live);
  return t;
}

}  // namespace

void LtbprHandler::RawSelect(Request& req, Response& res) {
  // Failures carry empty columns and rows arrays too, so a client can loop over both without
  // looking at the status first.
  auto reply = [&](int status, const std::string& code, const std::string& msg, json cols, json rows) {
    writeJSON(res, status, json{{"responseCode", code}, {"responseMessage", msg}, {"columns", cols}, {"rows", rows}});
  };
  std::string table = req.Query("table");
  if (!service::ltbpr::IsLtbprTable(table)) return reply(400, "99", "Table required", json::array(), json::array());
  auto t = Open(*service_, table, req.Query("prefixTable"));
  if (!t) return reply(500, "99", t.error().Message(), json::array(), json::array());
  // A table name cannot be bound as a parameter, so it is joined into the text. The table part has
  // passed IsLtbprTable and the prefix, if given, CheckPrefix.
  auto rows = t->ctx->db->Query("SELECT * FROM " + t->ref.Qualified() + " ORDER BY `id`");
  if (!rows) return reply(500, "99", rows.error().Message(), json::array(), json::array());
  json cols = json::array(), out = json::array();
  // Column names come from the result rather than from a first row, so no row is needed to list
  // them.
  for (const auto& n : rows->ColumnNames()) cols.push_back(n);
  for (const auto& r : *rows) {
    // Copying into a plain json object sorts the keys, whatever order RowJSON gave them.
    json o = json::object();
    auto row = rpt::RowJSON(r);
    for (auto it = row.begin(); it != row.end(); ++it) o[it.key()] = it.value();
    out.push_back(std::move(o));
  }
  reply(200, "00", "OK", cols, out);
}

void LtbprHandler::RawBulkInsert(Request& req, Response& res) {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, false);
  // Stays empty when the body could not be read or its head is not an object. The table name is
  // then "", and the check below relies on IsLtbprTable refusing that name before bulk is
  // dereferenced.
  std::optional<json> body;
  if (bulk && bulk->head.is_object()) body = std::move(bulk->head);
  std::string table = body ? Text(*body, "table") : "";
  if (!service::ltbpr::IsLtbprTable(table) || !bulk->rows_array || bulk->rows == 0)
    return writeFailure(res, 400, "99", "Table & rows required");
  std::string prefix = Text(*body, "prefixTable");
  // An empty prefix means the templates. RequireAdmin answers a refusal itself, so nothing more is
  // written, and it runs before Open so that a refused caller costs no lookup.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Open(*service_, table, prefix);
  if (!t) return writeFailure(res, 500, "99", t.error().Message());
  auto n = rpt::RawBulkInsert(*t->ctx->db, t->ref, t->live, bulk->Rows());
  if (!n) return writeFailure(res, 500, "99", n.error().Message());
  writeJSON(res, 200, json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"affectedRows", *n}});
}

void LtbprHandler::RawInsert(Request& req, Response& res) {
  auto body = Object(req.body);
  json row = body ? Field(*body, "row") : json();
  std::string table = body ? Text(*body, "table") : "";
  // The table test has to stay first: it stops requests without a usable body, which Text
  // dereferences below. A missing row is null and fails is_object, and {} is refused as well.
  if (!service::ltbpr::IsLtbprTable(table) || !row.is_object() || row.empty())
    return writeFailure(res, 400, "99", "Table & row required");
  std::string prefix = Text(*body, "prefixTable");
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Open(*service_, table, prefix);
  if (!t) return writeFailure(res, 500, "99", t.error().Message());
  auto id = rpt::RawInsertRow(*t->ctx->db, t->ref, t->live, row);
  if (!id) return writeFailure(res, 500, "99", id.error().Message());
  writeJSON(res, 200, json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"insertId", *id}});
}

void LtbprHandler::RawUpdate(Request& req, Response& res) {
  auto body = Object(req.body);
  std::string table = body ? Text(*body, "table") : "";
  if (!service::ltbpr::IsLtbprTable(table)) return writeFailure(res, 400, "99", "Table required");
  json row = Field(*body, "row"), set = Field(*body, "set"), where = Field(*body, "where");
  // An id in row selects the single-row update and wins over set. For
  // {"row":{"id":7,"a":1},"set":{"a":2}} row 7 is updated from row and set is ignored. A null id
  // counts as none, and set is then needed.
  bool by_id = row.is_object() && row.contains("id") && !row["id"].is_null();
  bool by_set = set.is_object() && !set.empty();
  if (!by_id && !by_set) return writeFailure(res, 400, "99", "Invalid payload for update");
  std::string prefix = Text(*body, "prefixTable");
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Open(*service_, table, prefix);
  if (!t) return writeFailure(res, 500, "99", t.error().Message());
  // In the set form a where that is missing or not an object is passed on as {}, so RawUpdateWhere
  // decides what an empty condition means.
  Status st =
      by_id ? rpt::RawUpdateRow(*t->ctx->db, t->ref, t->live, row["id"], row)
            : rpt::RawUpdateWhere(*t->ctx->db, t->ref, t->live, set, where.is_object() ? where : json::object(), true);
  if (!st) return writeFailure(res, 500, "99", st.error().Message());
  writeJSON(res, 200, json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"message", "OK"}});
}

void LtbprHandler::RawDelete(Request& req, Response& res) {
  auto body = Object(req.body);
  std::string table = body ? Text(*body, "table") : "";
  // Only a missing or null id is refused; 0 or "" goes through to RawDeleteRow. The table test
  // comes first because Field dereferences body.
  if (!service::ltbpr::IsLtbprTable(table) || Field(*body, "id").is_null())
    return writeFailure(res, 400, "99", "Table & id required");
  std::string prefix = Text(*body, "prefixTable");
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Open(*service_, table, prefix);
  if (!t) return writeFailure(res, 500, "99", t.error().Message());
  if (auto st = rpt::RawDeleteRow(*t->ctx->db, t->ref, Field(*body, "id")); !st)
    return writeFailure(res, 500, "99", st.error().Message());
  writeJSON(res, 200, json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"message", "OK"}});
}

void LtbprHandler::RawDeleteAll(Request& req, Response& res) {
  auto body = Object(req.body);
  std::string table = body ? Text(*body, "table") : "";
  if (!service::ltbpr::IsLtbprTable(table)) return writeFailure(res, 400, "99", "Table required");
  std::string prefix = Text(*body, "prefixTable");
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  // The column list is not used for this delete, but Open still checks the prefix and reports a
  // table that does not exist.
  auto t = Open(*service_, table, prefix);
  if (!t) return writeFailure(res, 500, "99", t.error().Message());
  if (auto st = rpt::RawDeleteAll(*t->ctx->db, t->ref); !st) return writeFailure(res, 500, "99", st.error().Message());
  writeJSON(res, 200,
            json{{"responseCode", "00"}, {"responseMessage", "All rows deleted"}, {"message", "All rows deleted"}});
}

}  // namespace tarvik::http::ltbpr
