// The SCV segment grids: one of the four tables of a report (or its template)
// read by page with column filters, its distinct values, one record saved or
// deleted by its key columns, and the filtered table as a workbook.
#include <algorithm>
#include <charconv>
#include <set>

#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/service/report/final_results.h"
#include "internal/delivery/http/scv/scv_json.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/scv/scv_service.h"
#include "pkg/database/interruptible.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/grid_filter.h"
#include "pkg/utils/xlsx.h"

namespace tarvik::http::scv {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::scv;
namespace rpt = service::report;

namespace {

// Query keys that steer a read and are not columns. Query turns every key outside this set into a
// column filter, so a new steering parameter has to be added here too. The set is built once, on
// first use.
const std::set<std::string>& Reserved() {
  static const std::set<std::string> names = {"periode", "prefixTable", "single",  "page",
                                              "limit",   "onlySelisih", "sortBy", "sortDir",
                                              rpt::kConfirmNotFinal};
  return names;
}

// Reads a whole number strictly: "25" gives 25, while "", "25x", " 25" and a value beyond 64 bits
// give 0. A minus sign is accepted, so callers test the range themselves; GetCrudData takes a
// limit below 1 to mean no paging.
int64_t Num(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return s.empty() || ec != std::errc() || p != s.data() + s.size() ? 0 : v;
}

// A table opened for one request, together with the context it was opened on. Holding ctx keeps
// that connection in use until the reply is done, even if the holder moves to a new one meanwhile.
// t is an error until ReadTarget fills it.
struct Target {
  std::shared_ptr<const rpt::DbContext> ctx;
  std::string prefix;
  std::string shown;  // the table as replies name it
  Result<svc::OpenTable> t = Fail("");
};

// The read routes' table: the routine report of `periode`, else the report of
// `prefixTable`, else the template.
Target ReadTarget(const rpt::ContextHolder& holder, const svc::ScvTable& def, const Request& req, bool quoted) {
  Target out;
  out.ctx = holder.Get();
  std::string periode = CleanName(req.Query("periode")), prefix = CleanName(req.Query("prefixTable"));
  // periode wins over prefixTable when both are sent: a cleaned periode of 202401 gives the prefix
  // 202401_0, and the table name is that prefix, an underscore and def.table.
  out.prefix = !periode.empty() ? periode + "_0" : prefix;
  if (out.prefix.empty())
    out.shown = database::Qualified(out.ctx->main_name, def.table);
  else if (quoted)
    out.shown = database::Qualified(out.ctx->pelaporan_name, out.prefix + "_" + def.table);
  else
    out.shown = out.ctx->pelaporan_name + "." + out.prefix + "_" + def.table;
  // A failed open is left in t for the caller, since each route reports it in its own form: an
  // empty result, a JSON error or a script page.
  out.t = svc::Open(*out.ctx->db, *out.ctx, out.prefix, def.table);
  return out;
}

// Typed from the table's columns, so the grid formats amounts and dates.
ordered_json Columns(const std::vector<std::string>& names, const std::vector<rpt::LiveColumn>& live) {
  ordered_json cols = ordered_json::array();
  for (const auto& n : names)
    cols.push_back(
        ordered_json{{"type", rpt::GridTypeOf(live, n)}, {"name", n}, {"key", n}, {"label", rpt::FormColumnLabel(n)}});
  return cols;
}

// The sort, the filters and the selisih switch of a read or export.
rpt::GridQuery Query(const svc::ScvTable& def, const Request& req) {
  rpt::GridQuery q;
  std::string sort = CleanName(req.Query("sortBy"));
  // Without sortBy the rows follow the table's key columns. sortDir counts only beside a sortBy,
  // so sortDir=desc alone still gives ascending keys.
  q.order_by = sort.empty() ? def.keys : std::vector<std::string>{sort};
  q.descending = !sort.empty() && text::ToUpper(req.Query("sortDir")) == "DESC";
  q.only_selisih = req.Query("onlySelisih") == "true";
  std::set<std::string> seen;
  for (const auto& [k, v] : req.query) {
    // Only the first value met for a repeated key becomes a filter; later ones are dropped.
    if (Reserved().count(k) || !seen.insert(k).second) continue;
    q.filters.emplace_back(k, v);
  }
  q.first_page = 0;
  q.dates = rpt::DateForm::kCompact;
  return q;
}

// The save and delete replies: the envelope with `success` beside it.
void Reply(Response& res, int status, const std::string& code, const std::string& message,
           const std::optional<ordered_json>& data = std::nullopt) {
  // The ordered type sends the keys in the order they are added. success follows the code, not the
  // HTTP status, so a caller reporting success must pass "00".
  ordered_json o{{"responseCode", code}, {"responseMessage", message}};
  if (data) o["responseData"] = *data;
  o["success"] = code == "00";
  WriteJSON(res, status, o);
}

// A text for a string between single quotes in a script element.
std::string ScriptText(const std::string& s) {
  // The browser looks for the closing tag before it runs the script, so a </script> inside an
  // error text would cut the script short. Written as \x3C/script\x3E it stays part of the string,
  // and the alert shows the original characters. One pass over the input keeps the added
  // backslashes from being escaped again.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '<':
        out += "\\x3C";
        break;
      case '>':
        out += "\\x3E";
        break;
      case '&':
        out += "\\x26";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The reply has four shapes: a page object when limit is 1 or more, a bare array without a
// periode, an object with rows and a message with one, and a 404 for a single read that finds no
// row. A change to one shape has to leave the others as they are.
void ScvHandler::GetCrudData(const svc::ScvTable& def, Request& req, Response& res) {
  std::string periode = req.Query("periode");
  bool single = req.Query("single") == "true";
  int64_t page = rpt::ParseCount(req.Query("page")), limit = Num(req.Query("limit"));
  auto target = ReadTarget(*ctx_, def, req, false);
  rpt::GridQuery q = Query(def, req);
  // single switches paging off, so a limit sent with it has no effect.
  bool paged = !single && limit >= 1;
  if (paged) {
    q.page = page;
    q.limit = limit;
    // Rows that tie on the order come in id order: a page's ids are then chosen
    // on the key's index alone, so a deep page sorts nothing.
    if (target.t && std::any_of(target.t->live.begin(), target.t->live.end(),
                                [](const auto& c) { return text::ToLower(c.name) == "id"; }))
      q.order_by.push_back("id");
  }
  // Preset to an error, so a table that did not open or does not exist takes the same path below
  // as a read that failed.
  Result<rpt::GridResult> got = Fail("tabel tidak ditemukan");
  if (target.t && target.t->Exists()) {
    // The callback lets a running read notice that the client has gone. It holds req by reference,
    // so watched must not outlive this call.
    database::Interruptible watched(target.ctx->db, [&req] { return req.Alive(); });
    got = single ? rpt::ReadFirstRow(watched, target.t->ref, target.t->live, q)
                 : rpt::ReadGrid(watched, target.t->ref, target.t->live, q);
  }
  if (paged) {
    ordered_json o{{"success", true}, {"table", target.shown}};
    // Without a result, rows, count and total fall back to empty and zero, and columns is left out
    // because its names come from the result. count covers this page only; total is the grid's own
    // figure.
    o["rows"] = got ? ordered_json(got->rows) : ordered_json::array();
    o["count"] = got ? got->rows.size() : 0;
    o["total"] = got ? got->total : 0;
    o["page"] = page;
    o["limit"] = limit;
    if (got) o["columns"] = Columns(got->columns, target.t->live);
    return WriteJSON(res, 200, o);
  }
  // Has to come before the tests below, which read got. It also means a failed single read answers
  // [] and not 404.
  if (!got) return WriteJSON(res, 200, ordered_json::array());
  if (single && got->rows.empty())
    return WriteJSON(res, 404, ordered_json{{"responseCode", "404"}, {"responseMessage", "Data tidak ditemukan"}});
  ordered_json rows(got->rows);
  if (rows.is_null()) rows = ordered_json::array();
  if (periode.empty()) return WriteJSON(res, 200, rows);
  int64_t count = static_cast<int64_t>(got->rows.size());
  std::string msg = count > 0 ? fmt::Sprintf("Berhasil mengambil %d data dari %s", count, target.shown)
                              : "Tidak ada data ditemukan di " + target.shown;
  WriteJSON(res, 200,
            ordered_json{{"success", true},
                         {"periode", periode},
                         {"table", target.shown},
                         {"rows", rows},
                         {"count", count},
                         {"message", msg},
                         {"columns", Columns(got->columns, target.t->live)}});
}

void ScvHandler::GetDistinctValues(const svc::ScvTable& def, Request& req, Response& res) {
  std::string column = req.Query("column");
  if (column.empty())
    return WriteJSON(res, 400, ordered_json{{"success", false}, {"error", "Parameter column wajib disertakan"}});
  auto target = ReadTarget(*ctx_, def, req, true);
  if (!target.t) return WriteJSON(res, 500, ordered_json{{"success", false}, {"error", target.t.error().Message()}});
  database::Interruptible watched(target.ctx->db, [&req] { return req.Alive(); });
  auto values = utils::FetchDistinctValues(watched, target.t->ref.schema, target.t->ref.table, column, 100000);
  if (!values) return WriteJSON(res, 500, ordered_json{{"success", false}, {"error", values.error().Message()}});
  // Stays null when the column has no values, so the reply then carries "values": null and not an
  // empty array.
  ordered_json list = nullptr;
  if (!values->empty()) {
    list = ordered_json::array();
    for (const auto& v : *values)
      list.push_back(ordered_json{{"value", v.value}, {"label", v.label}, {"count", v.count}});
  }
  WriteJSON(res, 200, ordered_json{{"success", true}, {"column", column}, {"values", list}});
}

void ScvHandler::PostCrudData(const svc::ScvTable& def, Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return Reply(res, 400, "400", "Invalid JSON payload");
  std::string prefix = CleanName(StrVal(*body, "prefixTable"));
  // The remaining keys go to the service as the record, so prefixTable is taken out first. That
  // also makes a body holding nothing else count as empty, and it is refused.
  body->erase("prefixTable");
  if (body->empty()) return Reply(res, 400, "400", "Tidak ada data untuk disimpan");
  // Without a prefix the row goes into the core-banking template.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto ctx = ctx_->Get();
  auto t = svc::Open(*ctx->db, *ctx, prefix, def.table);
  if (!t) return Reply(res, 400, "400", t.error().Message());
  auto out = service_->SaveByKey(*t, def, *body);
  if (!out) {
    if (out.error().Is(ErrorKind::Invalid)) return Reply(res, 400, "400", out.error().Message());
    return Reply(res, 500, "500", out.error().Message());
  }
  // insert and skip are matched by name; whatever other mode the service returns is answered as an
  // update with its row count.
  if (out->mode == "insert")
    return Reply(res, 200, "00", "Berhasil insert data", ordered_json{{"mode", "insert"}, {"insertedId", out->id}});
  if (out->mode == "skip")
    return Reply(res, 200, "00", "Data sudah ada, tidak ada kolom untuk diupdate", ordered_json{{"mode", "skip"}});
  Reply(res, 200, "00", "Berhasil update data", ordered_json{{"mode", "update"}, {"affectedRows", out->affected}});
}

void ScvHandler::DeleteCrudData(const svc::ScvTable& def, Request& req, Response& res) {
  auto body = DecodeObject(req.body);
  if (!body) return Reply(res, 400, "400", "Invalid JSON payload");
  std::string prefix = CleanName(StrVal(*body, "prefixTable"));
  // The record's key sits in a nested object beside the prefix, as in {"prefixTable": "p", "body":
  // {...}}.
  auto key = body->find("body");
  if (key == body->end() || !key->is_object() || key->empty())
    return Reply(res, 400, "400", "Body data harus disertakan untuk delete");
  ordered_json deleted = ordered_json::object();
  // Each key column must be present and not null before the table is even opened, so a partial key
  // never reaches the delete. The values are gathered on the way, and the reply names the record
  // by its key columns alone, whatever else was sent.
  for (const auto& k : def.keys) {
    auto it = key->find(k);
    if (it == key->end() || it->is_null())
      return Reply(res, 400, "400", fmt::Sprintf("Field PK %s harus disertakan", k));
    deleted[k] = *it;
  }
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto ctx = ctx_->Get();
  auto t = svc::Open(*ctx->db, *ctx, prefix, def.table);
  if (!t) return Reply(res, 400, "400", t.error().Message());
  std::string shown = prefix.empty() ? database::Qualified(ctx->main_name, def.table)
                                     : ctx->pelaporan_name + "." + prefix + "_" + def.table;
  auto n = service_->DeleteByKey(*t, def, *key);
  if (!n) return Reply(res, 500, "500", "Gagal hapus data: " + n.error().Message());
  // No matching row is a 404, so repeating a delete that succeeded does not report success again.
  if (*n == 0) return Reply(res, 404, "404", "Data tidak ditemukan atau sudah dihapus");
  Reply(res, 200, "00", "Berhasil menghapus data dari " + shown, ordered_json{{"deleted", deleted}});
}

void ScvHandler::ExportCrudData(const svc::ScvTable& def, Request& req, Response& res) {
  // Failures go out as a small HTML page that shows an alert and closes its window, not as JSON. A
  // refusal from Final is the exception: that reply is already written.
  auto fail = [&](const std::string& why) {
    res.Send(500, "<script>alert('Gagal export Excel: " + ScriptText(why) + "'); window.close();</script>",
             "text/html");
  };
  auto target = ReadTarget(*ctx_, def, req, false);
  if (!target.t) return fail(target.t.error().Message());
  // Opening can succeed for a table that is not there, so existence is tested separately before
  // the query is built.
  if (!target.t->Exists()) return fail(fmt::Sprintf("tabel %s tidak ditemukan", target.shown));
  std::string periode;  // the report's, whatever the grid was asked with
  if (!Final(req, res, json::object(), target.prefix, periode, "Excel " + def.table)) return;
  // Built by the same Query as the grid's read but with no page or limit, so the workbook holds
  // all the filtered rows in the grid's order. The filter values travel in args beside the
  // statement.
  auto clauses = rpt::BuildGridClauses(target.t->live, Query(def, req));
  if (!clauses) return fail(clauses.error().Message());
  auto out = utils::StreamQueryToXlsx(*target.ctx->db,
                                      "SELECT * FROM " + target.t->ref.Qualified() + clauses->where + clauses->order,
                                      clauses->args, def.table, "pqa_reports", "scv_" + def.table);
  if (!out) return fail(out.error().Message());
  // A sheet that ran out of rows is refused, so a workbook that does arrive was not cut short.
  if (out->truncated)
    return fail(fmt::Sprintf("data melebihi batas baris satu sheet (%d baris pertama saja yang muat)", out->data_rows));
  // Keeps what follows the last slash: /tmp/x/a.xlsx gives a.xlsx. With no slash, npos + 1 wraps
  // to 0 and the whole path is the name.
  std::string name = out->path.substr(out->path.find_last_of('/') + 1);
  res.SendFile(out->path, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", name);
}

}  // namespace tarvik::http::scv
