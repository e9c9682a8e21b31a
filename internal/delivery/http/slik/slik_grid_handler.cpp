// The SLIK segment grid routes, one set per URL key of the segment key map.
#include <charconv>
#include <optional>
#include <set>

#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::http::slik {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::slik;
namespace rpt = service::report;

namespace {

// The error shape of the grid's JSON replies; the export answers its own errors as plain text.
void Failed(Response& res, int status, const std::string& msg) {
  WriteJSON(res, status, ordered_json{{"success", false}, {"error", msg}});
}

// The whole text must be a number: "25" gives 25, while "25x", "-3", an empty text or one too
// large for int64_t gives 0. handleSegmentGet takes a limit of 0 as no paging.
int64_t NonNegative(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < 0) return 0;
  return v;
}

// The query parameters that are column filters: every name but the reserved
// ones, with its first value trimmed when that is not empty.
std::vector<std::pair<std::string, std::string>> Filters(const Request& req, const std::set<std::string>& reserved) {
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::string> seen;
  for (const auto& [k, v] : req.query) {
    // The name is marked as seen before its value is looked at, so an empty first value still
    // counts: cif=&cif=7 yields no filter on cif.
    if (reserved.count(k) || !seen.insert(k).second) continue;
    std::string t(utils::TrimSpace(v));
    if (!t.empty()) out.emplace_back(k, t);
  }
  return out;
}

// No rows become JSON null, not an empty array. The rows are moved out, so the caller's vector
// holds only emptied values afterwards.
ordered_json Rows(std::vector<ordered_json>& rows) {
  if (rows.empty()) return nullptr;
  ordered_json out = ordered_json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

// The body of a segment's save or delete. One without prefix writes the
// core-banking table, which takes writes from administrators only. A refusal is
// answered here (nullopt).
std::optional<json> WriteBody(Request& req, Response& res, const rpt::DbContext& ctx, const std::string& table) {
  // With exceptions off, malformed text comes back as a discarded value and is answered 400 below.
  // A literal null is taken as an empty object.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_null()) body = json::object();
  if (body.is_discarded() || !body.is_object()) {
    Failed(res, 400, "Payload JSON tidak valid");
    return std::nullopt;
  }
  std::string prefix;
  // A prefixTable that is not a string leaves the prefix empty, so the request is checked as one
  // without prefix.
  if (auto it = body.find("prefixTable"); it != body.end() && it->is_string()) prefix = it->get<std::string>();
  // The table is resolved before anything is written, since it is the resolved place, not the
  // prefix alone, that decides whether an administrator is needed. RequireAdmin comes second and
  // is asked only for a core-banking table.
  if (rpt::InCoreBanking(ctx, svc::ResolveTableRef(ctx, "", prefix, table)) && !RequireAdmin(req, res))
    return std::nullopt;
  return body;
}

}  // namespace

namespace {

// The grid's type word of a database column type.
std::string GridType(const std::string& db_type) {
  // Matched anywhere in the type, so "bigint" and "decimal(18,2)" are both numbers. The search is
  // case-sensitive and expects lower-case type names.
  for (const char* n : {"int", "decimal", "double", "float", "numeric"})
    if (db_type.find(n) != std::string::npos) return "number";
  // A prefix test, so "datetime" counts as a date too, while "timestamp" falls through to string.
  if (db_type.starts_with("date")) return "date";
  return "string";
}

}  // namespace

// GetSlikColumnMetadata: `id`, then the segment layout's columns (F01 with the
// debtor's name after cif); a table without layout (the debtors' financial and
// management data) shows its own columns, as its workbook does.
ordered_json GetSlikColumnMetadata(const std::string& table, const std::vector<std::string>& live,
                                   const std::vector<std::string>& live_types) {
  // "slik_f01" becomes "f01"; a name without the slik_ start is kept whole. The code is then
  // lowered so that the f01 test below holds for any spelling.
  std::string code = table.size() > 4 && table.starts_with("slik_") ? table.substr(5) : table;
  code = text::ToLower(code);
  rpt::ColumnPlan plan;
  // A layout fits by its table name or by its key; the first one that fits is used, and none
  // leaves plan.layout unset.
  for (const auto& [key, def] : tablemap::SlikTableDefs())
    if (text::EqualFold(def.Table, table) || text::EqualFold(key, code)) {
      plan.layout = &def;
      break;
    }
  plan.labels = {{"flag_detail", "DETAIL"}};
  if (code == "f01") plan.insert_after.push_back({"cif", {"nama_nasabah", "string", "NAMA NASABAH"}});
  auto cols = rpt::DescribeColumns(plan);
  ordered_json out = ordered_json::array();
  // Without described columns the live ones are shown, and with no live ones either the grid still
  // gets an id column. A live column lacking a type is shown as a string.
  if (!cols && live.empty())
    out.push_back(rpt::ColumnDescriptor{"id", "number", "ID"});
  else if (!cols)
    for (size_t i = 0; i < live.size(); ++i)
      out.push_back(rpt::ColumnDescriptor{live[i], i < live_types.size() ? GridType(live_types[i]) : "string",
                                          text::EqualFold(live[i], "id") ? "ID" : rpt::FormColumnLabel(live[i])});
  else
    for (const auto& c : *cols) out.push_back(c);
  return out;
}

// The reply has three shapes: a positive limit gives an object with total and paging, a periode
// without limit gives an object without them, and neither gives the bare rows. In each, an empty
// result has null for its rows.
void SlikHandler::handleSegmentGet(Request& req, Response& res, const svc::SegmentConfig& seg) {
  std::string periode = req.Query("periode"), prefix = req.Query("prefixTable");
  int64_t page = rpt::ParseCount(req.Query("page"));
  int64_t limit = NonNegative(req.Query("limit"));
  // Any name left out of this set would be taken as a column filter, so a new query parameter of
  // this route must be added here.
  auto filters = Filters(req, {"periode", "prefixTable", "page", "limit", "onlySelisih", "sortBy", "sortDir"});
  // A column header's sort, then the segment's keys so pages stay stable.
  std::vector<std::string> sort = seg.PKs;
  std::string by = req.Query("sortBy");
  // The chosen column goes in front and the keys stay behind it to settle ties: sortBy=nama with
  // the key cif sorts by nama, then cif.
  if (!by.empty()) sort.insert(sort.begin(), by);
  // No row callback is given, so the rows come back in r->Rows. The direction is descending only
  // for "desc" in any letter case; anything else is ascending.
  auto r = service_->DynamicGet(seg.Table, periode, prefix, sort, page, limit, filters,
                                req.Query("onlySelisih") == "true", text::ToUpper(req.Query("sortDir")) == "DESC",
                                nullptr, [&req] { return req.Alive(); });
  if (!r) return Failed(res, 500, r.error().Message());
  ordered_json rows = Rows(r->Rows);
  if (limit > 0)
    return WriteJSON(res, 200,
                     ordered_json{{"success", true},
                                  {"periode", periode},
                                  {"table", seg.Table},
                                  {"rows", rows},
                                  {"count", r->Count},
                                  {"total", r->Total},
                                  {"page", page},
                                  {"limit", limit},
                                  {"columns", GetSlikColumnMetadata(seg.Table, r->Columns, r->ColumnTypes)}});
  if (!periode.empty())
    return WriteJSON(res, 200,
                     ordered_json{{"success", true},
                                  {"periode", periode},
                                  {"table", seg.Table},
                                  {"rows", rows},
                                  {"count", r->Count},
                                  {"columns", GetSlikColumnMetadata(seg.Table, r->Columns, r->ColumnTypes)}});
  WriteJSON(res, 200, rows);
}

void SlikHandler::handleSegmentDistinct(Request& req, Response& res, const svc::SegmentConfig& seg) {
  std::string column = req.Query("column");
  if (column.empty()) return Failed(res, 400, "Parameter column wajib disertakan");
  auto values = service_->GetDistinctValues(seg.Table, req.Query("periode"), req.Query("prefixTable"), column,
                                           [&req] { return req.Alive(); });
  if (!values) return Failed(res, 500, values.error().Message());
  // Stays null when there are no values, the same convention as Rows.
  ordered_json list = nullptr;
  if (!values->empty()) {
    list = ordered_json::array();
    for (const auto& v : *values) list.push_back({{"value", v.value}, {"label", v.label}, {"count", v.count}});
  }
  WriteJSON(res, 200, ordered_json{{"success", true}, {"column", column}, {"values", list}});
}

void SlikHandler::handleSegmentPost(Request& req, Response& res, const svc::SegmentConfig& seg) {
  // On nullopt WriteBody or RequireAdmin has already written the reply, so the handler must return
  // without touching it.
  auto body = WriteBody(req, res, *ctx_->Get(), seg.Table);
  if (!body) return;
  auto mode = service_->DynamicPost(seg.Table, std::move(*body), seg.PKs);
  // Only an Invalid error is the client's fault (400); every other kind is answered 500.
  if (!mode) return Failed(res, mode.error().Is(ErrorKind::Invalid) ? 400 : 500, mode.error().Message());
  WriteJSON(res, 200, ordered_json{{"success", true}, {"mode", *mode}});
}

void SlikHandler::handleSegmentDelete(Request& req, Response& res, const svc::SegmentConfig& seg) {
  // Goes through the same body and administrator checks as a save, so both kinds of write obey one
  // rule.
  auto body = WriteBody(req, res, *ctx_->Get(), seg.Table);
  if (!body) return;
  auto st = service_->DynamicDelete(seg.Table, std::move(*body), seg.PKs);
  if (!st) return Failed(res, st.error().Is(ErrorKind::Invalid) ? 400 : 500, st.error().Message());
  WriteJSON(res, 200, ordered_json{{"success", true}, {"message", "Data berhasil dihapus"}});
}

void SlikHandler::handleSegmentExport(Request& req, Response& res, const svc::SegmentConfig& seg) {
  // The confirmation key is reserved as well, or it would be taken for a column filter.
  auto filters = Filters(req, {"periode", "prefixTable", "page", "limit", "onlySelisih", rpt::kConfirmNotFinal});
  // A report's segment goes out of its final results: the prefix, or the month's routine report of the period.
  std::string prefix = req.Query("prefixTable");
  if (prefix.empty() && !req.Query("periode").empty()) {
    // The prefix is what precedes the segment's name and one separator: for "abc_slik_f01" and
    // "slik_f01", 12 - 8 - 1 leaves the 3 letters "abc".
    auto ref = svc::ResolveTableRef(*ctx_->Get(), req.Query("periode"), "", seg.Table);
    prefix = ref.table.substr(0, ref.table.size() - seg.Table.size() - 1);
  }
  // Asked before the workbook is created, so a refused export does no work. Final writes the
  // refusal itself, and lets an empty prefix pass.
  if (!Final(req, res, nlohmann::json::object(), prefix, "Excel segmen " + seg.Table)) return;
  auto sheet = svc::SegmentWorkbook::Create();
  if (!sheet) return res.Send(500, sheet.error().Message(), "text/plain; charset=utf-8");
  // Every matching row, written into the sheet as it is read.
  auto r = service_->DynamicGet(seg.Table, req.Query("periode"), req.Query("prefixTable"), seg.PKs, 0, 0, filters,
                                req.Query("onlySelisih") == "true", false,
                                [&](ordered_json&& row) { return (*sheet)->Add(row); });
  // Nothing has been sent while rows were being read, so a failure midway can still be answered
  // 500 instead of a cut-off file.
  if (!r) return res.Send(500, r.error().Message(), "text/plain; charset=utf-8");
  // The file is ready to send only after Finish, which must follow the last Add.
  auto book = (*sheet)->Finish();
  if (!book) return res.Send(500, book.error().Message(), "text/plain; charset=utf-8");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  res.SendFile(book->path, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
               fmt::Sprintf("%s_export_%d.xlsx", seg.Table, static_cast<int64_t>(ms.count())));
  // The callback holds its own handle on the folder, because book ends with this function while
  // the file may still have to be read for the reply.
  res.cleanup = [folder = book->folder]() mutable { folder.reset(); };
}

}  // namespace tarvik::http::slik
