// The OBOX raw table routes, on the shared raw table engine. Only the module's
// own tables are reached, under a registered OBOX prefix, with columns checked
// against the live table.
#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_json.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/raw_table.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::http::obox {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::obox;
namespace rpt = service::report;

namespace {

void Ok(Response& res, const std::string& message = "OK") { writeEnvelope(res, 200, "00", message); }
void Failed(Response& res, const std::string& message) { writeEnvelope(res, 500, "99", message); }

// Gives null both for an absent key and for an explicit null, so callers need a single is_null
// test for the two.
json Field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() ? *it : json();
}

// Holds the context together with the opened table: the shared pointer keeps the connection's
// context alive until the write is done, even when the holder is given a new one meanwhile.
struct RawTarget {
  std::shared_ptr<const rpt::DbContext> ctx;
  svc::OboxTable t;
};

// The table a write names; nullopt after the failure reply.
std::optional<RawTarget> OpenForWrite(const rpt::ContextHolder& holder, const json& body, std::string_view selector,
                                      Response& res) {
  // Taken once, so that the connection and the database names used below belong to the same
  // context.
  auto ctx = holder.Get();
  if (!ctx->db) {
    Failed(res, "koneksi database utama tidak tersedia");
    return std::nullopt;
  }
  std::string table = strVal(body, "table"), prefix = strVal(body, "prefixTable");
  auto t = svc::OpenOboxTable(*ctx->db, *ctx, selector, prefix, table);
  if (!t) {
    Failed(res, t.error().Message());
    return std::nullopt;
  }
  // Opening can succeed for a permitted name whose table is not in the database. A read then falls
  // back to template columns, but a write has nowhere to go and is refused.
  if (!t->Exists()) {
    Failed(res, fmt::Sprintf("tabel %s tidak ditemukan", t->ref.Qualified()));
    return std::nullopt;
  }
  return RawTarget{ctx, std::move(*t)};
}

}  // namespace

// Each outcome is HTTP 200, with responseCode telling them apart: "99" for a refused request, "00"
// for rows or for columns alone. Both lists are present in every reply, empty where there is
// nothing to show.
void OboxHandler::RawSelect(Request& req, Response& res) {
  auto reply = [&](const std::string& code, const std::string& msg, ordered_json cols, ordered_json rows) {
    writeJSON(res, 200,
              ordered_json{{"responseCode", code}, {"responseMessage", msg}, {"columns", cols}, {"rows", rows}});
  };
  std::string table = req.Query("table");
  if (table.empty()) return reply("99", "Table required", ordered_json::array(), ordered_json::array());
  auto ctx = ctx_->Get();
  if (!ctx->db) return reply("99", "koneksi database utama tidak tersedia", ordered_json::array(), ordered_json::array());
  auto t = svc::OpenOboxTable(*ctx->db, *ctx, req.Query("db"), req.Query("prefixTable"), table);
  // A table of another module is refused, not shown as an empty OBOX table.
  if (!t) return reply("99", t.error().Message(), ordered_json::array(), ordered_json::array());
  // An absent table is turned into a failed result without running a query, so it shares the
  // fallback below with a query that fails.
  auto rows = t->Exists() ? ctx->db->Query("SELECT * FROM " + t->ref.Qualified() + " ORDER BY `id`")
                          : Result<database::Rows>(Fail("tabel tidak ditemukan"));
  if (!rows) {
    // A report whose table was never made shows the template's columns.
    ordered_json cols = ordered_json::array();
    // The template is looked up in the main database under the bare table name, without the
    // report's prefix. If its columns cannot be read either, the reply still goes out with two
    // empty lists.
    auto live = rpt::LiveColumns(*ctx->db, rpt::TableRef{ctx->main_name, table});
    if (live)
      for (const auto& c : *live) cols.push_back(c.name);
    return reply("00", "OK", cols, ordered_json::array());
  }
  ordered_json cols = ordered_json::array(), out = ordered_json::array();
  // Names come from the result and not from the first row, so a table without rows still shows its
  // columns.
  for (const auto& n : rows->ColumnNames()) cols.push_back(n);
  for (const auto& r : *rows) out.push_back(rpt::RowJSON(r));
  reply("00", "OK", cols, out);
}

void OboxHandler::RawBulkInsert(Request& req, Response& res) {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, false);
  // Stays empty when the body could not be read or its head is not an object, which lets the next
  // check cover both cases.
  std::optional<json> body;
  if (bulk && bulk->head.is_object()) body = std::move(bulk->head);
  // The test on body must come first: it is set only when bulk holds a value, and the later terms
  // dereference bulk.
  if (!body || strVal(*body, "table").empty() || !bulk->rows_array || bulk->rows == 0)
    return writeEnvelope(res, 400, "99", "Table & rows required");
  // Here the caller chooses the database through "db"; the other writes below fix the selector
  // themselves. That is why this method has an administrator check on the table it ends up with.
  std::string selector = strVal(*body, "db");
  auto o = OpenForWrite(*ctx_, *body, selector, res);
  if (!o) return;
  // Decided on the table the rows will go into: the core-banking database's are the administrators'.
  if (rpt::InCoreBanking(*o->ctx, o->t.ref) && !RequireAdmin(req, res)) return;
  // Only the head was moved out of bulk; the rows are still read through it, so it has to live
  // until this call returns.
  auto n = rpt::RawBulkInsert(*o->ctx->db, o->t.ref, o->t.live, bulk->Rows());
  if (!n) return Failed(res, n.error().Message());
  writeJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"affectedRows", *n}});
}

void OboxHandler::RawInsert(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  json row = body ? Field(*body, "row") : json();
  // An empty object is refused like a missing row, since it names no column to write.
  if (!body || strVal(*body, "table").empty() || !row.is_object() || row.empty())
    return writeEnvelope(res, 400, "99", "Table & row required");
  // The selector is fixed, so a "db" key in the body has no effect on a single-row insert.
  auto o = OpenForWrite(*ctx_, *body, "pelaporan", res);
  if (!o) return;
  auto id = rpt::RawInsertRow(*o->ctx->db, o->t.ref, o->t.live, row);
  if (!id) return Failed(res, id.error().Message());
  writeJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"insertId", *id}});
}

// Accepts two payloads: a "row" carrying its own id, or a "set" with a "where". When both are
// sent, the row with the id wins and the other pair is ignored.
void OboxHandler::RawUpdate(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body || strVal(*body, "table").empty()) return writeEnvelope(res, 400, "99", "Table required");
  json row = Field(*body, "row"), set = Field(*body, "set"), where = Field(*body, "where");
  bool by_id = row.is_object() && row.contains("id") && !row["id"].is_null();
  bool by_where = !set.is_null() && !where.is_null();
  // An empty condition is stopped here: {"set": {"a": 1}, "where": {}} passes the null tests
  // above, but where.empty() answers it with 400, so it never reaches RawUpdateWhere as an update
  // without a condition.
  if (!by_id && (!by_where || !where.is_object() || where.empty() || !set.is_object()))
    return writeEnvelope(res, 400, "99", "Invalid payload for update");
  auto o = OpenForWrite(*ctx_, *body, "pelaporan", res);
  if (!o) return;
  Status st = by_id ? rpt::RawUpdateRow(*o->ctx->db, o->t.ref, o->t.live, row["id"], row)
                    : rpt::RawUpdateWhere(*o->ctx->db, o->t.ref, o->t.live, set, where);
  if (!st) return Failed(res, st.error().Message());
  Ok(res);
}

void OboxHandler::RawDelete(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body || strVal(*body, "table").empty() || Field(*body, "id").is_null())
    return writeEnvelope(res, 400, "99", "Table & id required");
  auto o = OpenForWrite(*ctx_, *body, "pelaporan", res);
  if (!o) return;
  if (auto st = rpt::RawDeleteRow(*o->ctx->db, o->t.ref, Field(*body, "id")); !st)
    return Failed(res, st.error().Message());
  Ok(res);
}

// Needs nothing but the table name, and no condition narrows the delete, so the table resolved by
// OpenForWrite is all that limits its reach.
void OboxHandler::RawDeleteAll(Request& req, Response& res) {
  auto body = decodeObject(req.body);
  if (!body || strVal(*body, "table").empty()) return writeEnvelope(res, 400, "99", "Table required");
  auto o = OpenForWrite(*ctx_, *body, "pelaporan", res);
  if (!o) return;
  if (auto st = rpt::RawDeleteAll(*o->ctx->db, o->t.ref); !st) return Failed(res, st.error().Message());
  Ok(res, "All rows deleted");
}

}  // namespace tarvik::http::obox
