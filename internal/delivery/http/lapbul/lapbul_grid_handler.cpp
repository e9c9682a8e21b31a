// The form data grid of the monthly report, on the shared grid engine.
#include <charconv>
#include <optional>
#include <set>

#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/lapbul/lapbul_tables.h"
#include "internal/service/report/grid_engine.h"
#include "pkg/database/interruptible.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/grid_filter.h"

namespace tarvik::http::lapbul {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::lapbul;
namespace rpt = service::report;

namespace {

// Grid failures travel with status 200, so a client has to read success or responseCode to notice
// them. The message goes out twice, under responseMessage and under error.
void GridFail(Response& res, const std::string& msg) {
  WriteJSON(res, 200,
            ordered_json{{"success", false}, {"responseCode", "99"}, {"responseMessage", msg}, {"error", msg}});
}

// The counterpart of GridFail for the columns and distinct routes: here the HTTP status itself
// carries the failure, and no responseCode is sent.
void StatusFail(Response& res, int status, const std::string& msg) {
  WriteJSON(res, status, ordered_json{{"success", false}, {"error", msg}});
}

// The form table a save or delete names: its prefix and database from the body,
// where the address's query wins. Tables of the core banking take writes from
// administrators only. A failure is answered here (nullopt).
struct WriteTarget {
  // Shared ownership keeps the context, and the db read from it, alive until the caller has
  // finished its write.
  std::shared_ptr<const rpt::DbContext> ctx;
  svc::FormMeta meta;
  svc::FormTable t;
};
// Checks run from the form code to the database to the table, and the first failure ends them with
// its reply already written. The caller must return on nullopt without replying again.
std::optional<WriteTarget> OpenWriteTarget(Request& req, Response& res, const json& body,
                                           const rpt::ContextHolder& holder) {
  std::string prefix, selector;
  // A value that is not a string is passed over like a missing one, which leaves the empty string
  // for OpenFormTable.
  if (auto it = body.find("prefixTable"); it != body.end() && it->is_string()) prefix = it->get<std::string>();
  if (auto it = body.find("db"); it != body.end() && it->is_string()) selector = it->get<std::string>();
  if (req.HasQuery("prefixTable")) prefix = req.Query("prefixTable");
  if (req.HasQuery("db")) selector = req.Query("db");
  auto [meta, found] = svc::GetFormMeta(req.Param("formCode"));
  auto ctx = holder.Get();
  if (!found) {
    GridFail(res, "form tidak dikenal: " + req.Param("formCode"));
    return std::nullopt;
  }
  if (!ctx->db) {
    GridFail(res, "koneksi database utama tidak tersedia");
    return std::nullopt;
  }
  auto t = svc::OpenFormTable(*ctx->db, *ctx, meta.TableName, prefix, selector);
  if (!t) {
    GridFail(res, t.error().Message());
    return std::nullopt;
  }
  // Whether administrator rights are needed depends on the resolved table, so this test can come
  // only after OpenFormTable. RequireAdmin is handed res, so no second reply is written here when
  // it refuses.
  if (rpt::InCoreBanking(*ctx, t->ref) && !RequireAdmin(req, res)) return std::nullopt;
  return WriteTarget{std::move(ctx), std::move(meta), std::move(*t)};
}

// The whole text must be a decimal number that fits 64 bits: "25" gives 25 and "-5" gives -5,
// while "", "25a", "+5" and an overflowing number give 0. Callers therefore cannot tell a bad
// value from a zero.
int64_t IntOrZero(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

// The ledger forms keep a grid column list of their own.
std::optional<std::vector<rpt::ColumnDescriptor>> FixedColumns(const std::string& table) {
  static const std::set<std::string> ledger = {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02", "lbi_2018_09",
                                               "lbi_2018_14"};
  // Membership goes by these exact names, not by the suffix: lbi_2018_09_1 is a detail table and
  // shows uraian, but lbi_2018_01_1 stands among the ledgers and shows sandi_pos. The other eight
  // columns are the same for both kinds.
  static const std::set<std::string> detail = {"lbi_2018_09_1", "lbi_2018_14_1"};
  bool is_detail = detail.count(table) > 0;
  if (!ledger.count(table) && !is_detail) return std::nullopt;
  return std::vector<rpt::ColumnDescriptor>{
      {"id", "number", "ID"},
      {"flag_detail", "string", "DETAIL"},
      {"sandi_kantor", "string", "KANTOR"},
      is_detail ? rpt::ColumnDescriptor{"uraian", "string", "URAIAN"}
                : rpt::ColumnDescriptor{"sandi_pos", "string", "SANDI POS"},
      {"deskripsi", "string", "DESKRIPSI"},
      {"jumlah", "decimal", "JUMLAH"},
      {"saldo_nomin", "decimal", "SALDO NOMINATIF"},
      {"selisih", "decimal", "SELISIH"},
      {"penyesuaian", "decimal", "PENYESUAIAN"},
  };
}

// Tells which tables get the nama_nasabah column described. The join for the rows is chosen
// separately, by svc::CustomerJoin in DynamicGet, so adding a name here changes the column list
// and not the query.
bool IsCustomerForm(const std::string& table) {
  return table == "lbi_2018_06" || table == "lbi_2018_11" || table == "lbi_2018_12" || table == "lbi_2018_15";
}

// GetFormColumnMetadata: the descriptors of a registry table.
std::optional<std::vector<rpt::ColumnDescriptor>> GetFormColumnMetadata(const std::string& table,
                                                                        const std::vector<rpt::LiveColumn>* live,
                                                                        const std::vector<std::string>& fallback) {
  // Gathers the possible sources of a description in one plan and leaves the choice among them to
  // DescribeColumns. The plan holds live as a plain pointer, so the caller's list must stay valid
  // during the call.
  rpt::ColumnPlan plan;
  plan.fixed = FixedColumns(table);
  plan.layout = tablemap::LapbulTableDefs().Find(table);
  plan.labels = {{"flag_detail", "DETAIL"}, {"sandi_kantor", "KANTOR"}};
  if (IsCustomerForm(table)) plan.insert_after.push_back({"nomor_cif", {"nama_nasabah", "string", "NAMA NASABAH"}});
  // DynamicGet passes the column names its read returned; GetFormColumns reads no rows and passes
  // an empty list.
  plan.fallback = fallback;
  plan.live = live;
  return rpt::DescribeColumns(plan);
}

// A missing description becomes JSON null, while an empty one stays an empty array, so the client
// can tell the two apart.
ordered_json Descriptors(const std::optional<std::vector<rpt::ColumnDescriptor>>& d) {
  if (!d) return nullptr;
  ordered_json arr = ordered_json::array();
  for (const auto& c : *d) arr.push_back(c);
  return arr;
}

}  // namespace

// Describes the grid's columns without reading rows: the opened table's live columns are enough.
// Unknown forms and tables that cannot be opened give 400, a missing main connection 500.
void LapbulHandler::GetFormColumns(Request& req, Response& res) {
  auto [meta, found] = svc::GetFormMeta(req.Param("formCode"));
  auto ctx = ctx_->Get();
  if (!found) return StatusFail(res, 400, "form tidak dikenal: " + req.Param("formCode"));
  if (!ctx->db) return StatusFail(res, 500, "koneksi database utama tidak tersedia");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, meta.TableName, req.Query("prefixTable"), req.Query("db"));
  if (!t) return StatusFail(res, 400, t.error().Message());
  ordered_json out{{"success", true}, {"table", meta.TableName}};
  out["columns"] = Descriptors(GetFormColumnMetadata(meta.TableName, &t->live, {}));
  WriteJSON(res, 200, out);
}

void LapbulHandler::GetFormDistinctValues(Request& req, Response& res) {
  std::string column = req.Query("column");
  if (column.empty()) return StatusFail(res, 400, "Parameter column wajib disertakan");
  auto [meta, found] = svc::GetFormMeta(req.Param("formCode"));
  auto ctx = ctx_->Get();
  if (!found) return StatusFail(res, 400, "form tidak dikenal: " + req.Param("formCode"));
  if (!ctx->db) return StatusFail(res, 500, "koneksi database utama tidak tersedia");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, meta.TableName, req.Query("prefixTable"), req.Query("db"));
  if (!t) return StatusFail(res, 400, t.error().Message());
  // The client's text is matched against the table's live columns, and what goes into the query is
  // the match, *col. The text as sent is used again only in the replies.
  auto col = rpt::FindColumn(t->live, column);
  if (!col) return StatusFail(res, 400, "nama kolom tidak valid: " + column);
  int64_t limit = IntOrZero(req.Query("limit"));
  // A missing, unreadable, zero or negative limit becomes 100000 and anything above 200000 is cut
  // to 200000, so 50 stays 50 and 500000 becomes 200000. The bound also keeps the later cast to
  // int from losing digits.
  if (limit <= 0 || limit > 200000) limit = limit <= 0 ? 100000 : 200000;
  // The callback lets a long query be given up once the client has gone. It holds req by
  // reference, so watched must not outlive this request.
  database::Interruptible watched(ctx->db, [&req] { return req.Alive(); });
  auto values = utils::FetchDistinctValues(watched, t->ref.schema, t->ref.table, *col, static_cast<int>(limit));
  if (!values) return StatusFail(res, 500, values.error().Message());
  ordered_json out{{"success", true}, {"column", column}};
  // A column without values is answered with null, not with an empty array.
  if (values->empty()) {
    out["values"] = nullptr;
  } else {
    ordered_json arr = ordered_json::array();
    for (const auto& v : *values) arr.push_back({{"value", v.value}, {"label", v.label}, {"count", v.count}});
    out["values"] = arr;
  }
  WriteJSON(res, 200, out);
}

// Reads a form's rows in one of two ways: the first row for a form marked Single, otherwise a
// filtered, sorted and paged grid. Either can answer with a bare array or with an object that adds
// totals and columns, depending on the query.
void LapbulHandler::DynamicGet(Request& req, Response& res) {
  std::string code = req.Param("formCode");
  auto [meta, found] = svc::GetFormMeta(code);
  auto ctx = ctx_->Get();
  if (!found) return GridFail(res, "form tidak dikenal: " + code);
  if (!ctx->db) return GridFail(res, "koneksi database utama tidak tersedia");
  auto t = svc::OpenFormTable(*ctx->db, *ctx, meta.TableName, req.Query("prefixTable"), req.Query("db"));
  if (!t) return GridFail(res, t.error().Message());

  // These keys steer the request itself. Every other query key is taken as a column filter, so a
  // new control parameter must be added here or it would end up as a filter.
  static const std::set<std::string> reserved = {"prefixTable", "db",          "periode", "page",   "limit",
                                                 "withTotal",   "onlySelisih", "sortBy",  "sortDir"};
  rpt::GridQuery q;
  // A repeated key counts once, with its first value: a=1&a=2 filters on a=1.
  std::set<std::string> seen;
  for (const auto& [k, v] : req.query)
    if (!reserved.count(k) && seen.insert(k).second) q.filters.emplace_back(k, v);
  q.only_selisih = req.Query("onlySelisih") == "true";
  q.page = rpt::ParseCount(req.Query("page"));
  q.limit = IntOrZero(req.Query("limit"));
  bool with_total = req.Query("withTotal") == "true";
  std::string periode = req.Query("periode");

  // A Single form skips the sorting, the customer join and the office rule below, but still gets
  // the filters in q. Its total is simply the number of rows returned. Unlike the grid further
  // down, a periode alone is enough to get the object instead of the bare array.
  if (meta.Single) {
    auto r = rpt::ReadFirstRow(*ctx->db, t->ref, t->live, q);
    if (!r) return GridFail(res, r.error().Message());
    ordered_json rows = ordered_json::array();
    for (auto& row : r->rows) rows.push_back(std::move(row));
    if (!with_total && periode.empty()) return WriteJSON(res, 200, rows);
    ordered_json out{{"success", true}, {"periode", periode},   {"table", t->ref.Qualified()}, {"rows", rows},
                     {"data", rows},    {"count", rows.size()}, {"total", rows.size()}};
    out["columns"] = Descriptors(GetFormColumnMetadata(meta.TableName, &t->live, r->columns));
    return WriteJSON(res, 200, out);
  }

  std::string lower = text::ToLower(code);
  // The code is compared in lower case, so FORM0100 matches too. The non_empty setting is separate
  // from the order and stays in force when sortBy replaces order_by below.
  if (lower == "form0100" || lower == "form0101" || lower == "form0200") {
    q.non_empty = "sandi_kantor";
    q.order_by = {"sandi_kantor", "id"};
  } else {
    q.order_by = {"id"};
  }
  // A column header's sort: the column (one of the table's), then id, so pages stay stable.
  if (std::string sort = req.Query("sortBy"); !sort.empty()) {
    // The type lookup doubles as the check that the column exists, so an unknown name is refused
    // before it reaches order_by. A sortDir other than DESC, in either case, means not descending.
    if (!rpt::ColumnType(t->live, sort)) return GridFail(res, "kolom urut tidak dikenal: " + sort);
    q.order_by = {sort, "id"};
    q.descending = text::ToUpper(req.Query("sortDir")) == "DESC";
  }
  q.join = svc::CustomerJoin(meta.TableName, ctx->main_name, false);
  database::Interruptible watched(ctx->db, [&req] { return req.Alive(); });
  auto r = rpt::ReadGrid(watched, t->ref, t->live, q);
  if (!r) return GridFail(res, r.error().Message());
  ordered_json rows = ordered_json::array();
  for (auto& row : r->rows) rows.push_back(std::move(row));
  // Without a positive limit or withTotal=true the client gets the bare array, even when periode
  // is given. With limit=50 it gets the object, where the same rows appear under both rows and
  // data.
  if (q.limit < 1 && !with_total) return WriteJSON(res, 200, rows);
  ordered_json out{{"success", true},      {"periode", periode}, {"total", r->total},
                   {"count", rows.size()}, {"page", q.page},     {"limit", q.limit},
                   {"rows", rows},         {"data", rows},       {"table", t->ref.Qualified()}};
  out["columns"] = Descriptors(GetFormColumnMetadata(meta.TableName, &t->live, r->columns));
  WriteJSON(res, 200, out);
}

// Saves one row from a JSON object whose keys, apart from id, prefixTable and db, are handed to
// SaveRow as the row's values.
void LapbulHandler::DynamicPost(Request& req, Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return GridFail(res, "Payload JSON tidak valid");
  rpt::SaveSpec spec;
  // The id has to be read before it is erased from the body below. Without one, spec.id keeps its
  // default.
  if (auto it = body.find("id"); it != body.end()) spec.id = ParseId(*it);
  auto target = OpenWriteTarget(req, res, body, *ctx_);
  if (!target) return;
  // This must follow OpenWriteTarget, which still reads prefixTable and db from the body. Left in
  // place, the three keys would be passed to SaveRow along with the column values.
  for (const char* k : {"id", "prefixTable", "db"}) body.erase(k);
  // Both settings come from the form's registry entry, so the client cannot choose them.
  spec.single = target->meta.Single;
  spec.delete_first = target->meta.DeleteFirst;
  auto mode = rpt::SaveRow(*target->ctx->db, target->t.ref, target->t.live, std::move(body), spec);
  if (!mode) return GridFail(res, mode.error().Message());
  WriteJSON(
      res, 200,
      ordered_json{
          {"success", true}, {"responseCode", "00"}, {"responseMessage", "Record berhasil disimpan"}, {"mode", *mode}});
}

void LapbulHandler::DynamicDelete(Request& req, Response& res) {
  json body = json::parse(req.body, nullptr, false);
  // An unreadable body is treated as an empty object and so ends at the missing id below. The id
  // is taken from the body alone, while prefixTable and db may also come from the query.
  if (body.is_discarded() || !body.is_object()) body = json::object();
  std::optional<int64_t> id;
  if (auto it = body.find("id"); it != body.end()) id = ParseId(*it);
  // Refused before the table is opened, so a request without a usable id causes no database work
  // here.
  if (!id) return GridFail(res, "ID tidak valid");
  auto target = OpenWriteTarget(req, res, body, *ctx_);
  if (!target) return;
  if (auto st = rpt::DeleteRow(*target->ctx->db, target->t.ref, *id); !st) return GridFail(res, st.error().Message());
  WriteJSON(res, 200,
            ordered_json{{"success", true}, {"responseCode", "00"}, {"responseMessage", "Record berhasil dihapus"}});
}

}  // namespace tarvik::http::lapbul
