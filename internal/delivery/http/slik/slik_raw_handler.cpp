// The SLIK raw table routes on the shared raw table engine.
#include "internal/delivery/http/slik/slik_body.h"
#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/report/raw_table.h"
#include "internal/service/slik/slik_tables.h"

namespace tarvik::http::slik {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::slik;
namespace rpt = service::report;

namespace {

// Refusals sent through here also carry HTTP 200, so the client has to tell them from success by
// the code.
void Reply(Response& res, const std::string& code, const std::string& message) {
  writeJSON(res, 200, ordered_json{{"responseCode", code}, {"responseMessage", message}});
}

// A raw body: table, prefixTable and db texts, data an object, rows a list of
// objects, id any value; keys in any letter case.
struct RawBody {
  // The defaults matter: absent or null data stays an empty object, absent or null rows an empty
  // list, and an absent id stays null.
  std::string table, prefix, selector;
  json data = json::object();
  json rows = json::array();
  json id;
};

// Returns nullopt for unparsable text, a mistyped name or a wrongly shaped data or rows. Empty
// names pass, so a caller that needs a table must test for it.
std::optional<RawBody> Decode(const std::string& text) {
  auto b = Body::Parse(text);
  if (!b) return std::nullopt;
  RawBody out;
  out.table = b->Text("table");
  out.prefix = b->Text("prefixTable");
  out.selector = b->Text("db");
  if (!b->Valid()) return std::nullopt;
  if (const json* d = b->Find("data"); d && !d->is_null()) {
    if (!d->is_object()) return std::nullopt;
    out.data = *d;
  }
  if (const json* r = b->Find("rows"); r && !r->is_null()) {
    if (!r->is_array()) return std::nullopt;
    // One bad element refuses the whole list: [{"a":1}, 5] is rejected, not cut down to its first
    // row.
    for (const auto& row : *r)
      if (!row.is_object()) return std::nullopt;
    out.rows = *r;
  }
  if (const json* id = b->Find("id")) out.id = *id;
  return out;
}

// Keeps the context alive along with the table checked against it, so the write uses the same
// connection even if the holder is given a new one meanwhile.
struct Target {
  std::shared_ptr<const rpt::DbContext> ctx;
  rpt::TableRef ref;
  std::vector<rpt::LiveColumn> live;
};

// The checked table of a write; on refusal the reply is written. Writes to the
// core-banking tables are the administrator's.
std::optional<Target> OpenForWrite(const rpt::ContextHolder& holder, const RawBody& b, const Request& req,
                                   Response& res) {
  // Taken once and used for every step below, so the check, the column read and the later write
  // see the same context.
  auto ctx = holder.Get();
  if (!ctx->db) {
    writeJSON(res, 500, ordered_json{{"responseCode", "99"}, {"responseMessage", "koneksi database utama tidak tersedia"}});
    return std::nullopt;
  }
  auto ref = svc::CheckRawTable(*ctx->db, *ctx, b.selector, b.prefix, b.table);
  if (!ref) {
    Reply(res, "99", ref.error().Message());
    return std::nullopt;
  }
  // The table must be resolved first, because its place decides whether the administrator check
  // applies. For other tables RequireAdmin is not called at all.
  if (rpt::InCoreBanking(*ctx, *ref) && !RequireAdmin(req, res)) return std::nullopt;
  auto live = rpt::LiveColumns(*ctx->db, *ref);
  if (!live) {
    Reply(res, "99", live.error().Message());
    return std::nullopt;
  }
  return Target{ctx, *ref, std::move(*live)};
}

}  // namespace

// Takes its input from the query string and makes the same table check as the writes, but asks for
// no administrator, even for core-banking tables.
void SlikHandler::RawSelect(Request& req, Response& res) {
  std::string table = req.Query("table");
  if (table.empty()) return Reply(res, "99", "Parameter table wajib diisi");
  auto ctx = ctx_->Get();
  if (!ctx->db) {
    return writeJSON(res, 500,
                     ordered_json{{"responseCode", "99"}, {"responseMessage", "koneksi database utama tidak tersedia"}});
  }
  auto ref = svc::CheckRawTable(*ctx->db, *ctx, req.Query("db"), req.Query("prefixTable"), table);
  if (!ref) return Reply(res, "99", ref.error().Message());
  auto rows = rpt::RawSelectAll(*ctx->db, *ref);
  if (!rows) return Reply(res, "99", rows.error().Message());
  // Stays null when the read succeeds without a row list; a list that is present but empty is sent
  // as [].
  ordered_json data = nullptr;
  if (*rows) {
    data = ordered_json::array();
    for (auto& r : **rows) data.push_back(std::move(r));
  }
  writeJSON(res, 200,
            ordered_json{{"responseCode", "00"}, {"responseMessage", "Data berhasil diambil"}, {"responseData", data}});
}

void SlikHandler::RawInsert(Request& req, Response& res) {
  auto b = Decode(req.body);
  if (!b) return Reply(res, "99", "Payload JSON tidak valid");
  auto t = OpenForWrite(*ctx_, *b, req, res);
  if (!t) return;
  if (auto st = rpt::RawInsertRow(*t->ctx->db, t->ref, t->live, b->data); !st)
    return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil ditambahkan");
}

// The id goes on as the JSON value received, null included; this handler does not check it.
void SlikHandler::RawUpdate(Request& req, Response& res) {
  auto b = Decode(req.body);
  if (!b) return Reply(res, "99", "Payload JSON tidak valid");
  auto t = OpenForWrite(*ctx_, *b, req, res);
  if (!t) return;
  if (auto st = rpt::RawUpdateRow(*t->ctx->db, t->ref, t->live, b->id, b->data); !st)
    return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil diperbarui");
}

void SlikHandler::RawDelete(Request& req, Response& res) {
  auto b = Decode(req.body);
  if (!b) return Reply(res, "99", "Payload JSON tidak valid");
  auto t = OpenForWrite(*ctx_, *b, req, res);
  if (!t) return;
  if (auto st = rpt::RawDeleteRow(*t->ctx->db, t->ref, b->id); !st) return Reply(res, "99", st.error().Message());
  Reply(res, "00", "Data berhasil dihapus");
}

// Empties a whole table, so a missing table name is refused here, before the table check is
// reached. Nothing else in the body narrows what is deleted.
void SlikHandler::RawDeleteAll(Request& req, Response& res) {
  auto b = Decode(req.body);
  if (!b || b->table.empty()) return Reply(res, "99", "Table required");
  auto t = OpenForWrite(*ctx_, *b, req, res);
  if (!t) return;
  if (auto st = rpt::RawDeleteAll(*t->ctx->db, t->ref); !st) return Reply(res, "99", st.error().Message());
  Reply(res, "00", "All rows deleted");
}

void SlikHandler::RawBulkInsert(Request& req, Response& res) {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, true);
  std::optional<RawBody> b;
  // Only the part of the body outside the rows is decoded. Rows that are not an array, or hold
  // something other than objects, leave b empty, which leads to the refusal below.
  if (bulk && !(bulk->rows_present && (!bulk->rows_array || !bulk->all_objects))) b = Decode(bulk->head.dump());
  // The order protects the last test: b is set only when bulk was read, so bulk->rows is not
  // reached without it.
  if (!b || b->table.empty() || bulk->rows == 0) return Reply(res, "99", "Table & rows required");
  auto t = OpenForWrite(*ctx_, *b, req, res);
  if (!t) return;
  // The rows come from bulk and not from b->rows, as b was decoded from the head alone.
  auto n = rpt::RawBulkInsert(*t->ctx->db, t->ref, t->live, bulk->Rows());
  if (!n) return Reply(res, "99", n.error().Message());
  writeJSON(res, 200, ordered_json{{"responseCode", "00"}, {"responseMessage", "OK"}, {"totalInserted", *n}});
}

}  // namespace tarvik::http::slik
