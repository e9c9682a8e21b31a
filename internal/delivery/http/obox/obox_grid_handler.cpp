// The OBOX form grids: one form table of a report (or the entry book) read,
// filtered by distinct values, saved row by row and deleted row by row.
#include <cmath>

#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_json.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/grid_engine.h"
#include "pkg/database/interruptible.h"
#include "pkg/errors/format.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/grid_filter.h"

namespace tarvik::http::obox {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::obox;
namespace rpt = service::report;

namespace {

constexpr const char* kNoColumn = "Tidak ada kolom valid untuk disimpan";

struct Target {
  std::shared_ptr<const rpt::DbContext> ctx;
  svc::OboxTable t;
  std::string shown;  // as the statement writes it
};

// The grid's table: the routine report of an eight-digit `periode` (read routes),
// else the report of `prefix`, else the core-banking table. The error of a
// refused period or prefix, or of an absent connection, carries the shown name.
Result<Target> OpenTarget(const rpt::ContextHolder& holder, const std::string& table, const std::string& prefix,
                          const std::string& periode) {
  Target out{holder.Get(), {}, ""};
  std::string p = prefix;
  if (!periode.empty()) p = periode + "_0";
  out.t.ref = svc::ResolveTableName(*out.ctx, "", p, table);
  out.shown = out.t.ref.Qualified();
  if (!out.ctx->db) return Fail("koneksi database utama tidak tersedia");
  auto t = svc::OpenOboxTable(*out.ctx->db, *out.ctx, "", p, table);
  if (!t) return std::unexpected(t.error());
  out.t = std::move(*t);
  if (!out.t.Exists()) return Fail(fmt::Sprintf("tabel %s tidak ditemukan", out.shown));
  return out;
}

void UnknownCode(Response& res, const std::string& code) {
  WriteEnvelope(res, 400, "99", fmt::Sprintf("Form code '%s' tidak dikenali", code));
}

}  // namespace

void OboxHandler::GetFormDistinctValues(Request& req, Response& res) {
  std::string code = req.Param("formCode");
  std::string table = svc::MapFormCodeToTable(code);
  if (table.empty()) return UnknownCode(res, code);
  std::string column = req.Query("column");
  if (column.empty())
    return WriteJSON(res, 400, ordered_json{{"success", false}, {"error", "Parameter column wajib disertakan"}});
  auto t = OpenTarget(*ctx_, table, req.Query("prefixTable"), req.Query("periode"));
  if (!t) return WriteJSON(res, 500, ordered_json{{"success", false}, {"error", t.error().Message()}});
  database::Interruptible watched(t->ctx->db, [&req] { return req.Alive(); });
  auto values = utils::FetchDistinctValues(watched, t->t.ref.schema, t->t.ref.table, column, 100000);
  if (!values) return WriteJSON(res, 500, ordered_json{{"success", false}, {"error", values.error().Message()}});
  ordered_json list = nullptr;
  if (!values->empty()) {
    list = ordered_json::array();
    for (const auto& v : *values)
      list.push_back(ordered_json{{"value", v.value}, {"label", v.label}, {"count", v.count}});
  }
  WriteJSON(res, 200, ordered_json{{"success", true}, {"column", column}, {"values", list}});
}

void OboxHandler::GetFormData(Request& req, Response& res) {
  std::string code = req.Param("formCode");
  std::string table = svc::MapFormCodeToTable(code);
  if (table.empty()) return UnknownCode(res, code);
  std::string periode = req.Query("periode");
  bool with_meta = req.Query("withMeta") == "true";
  auto t = OpenTarget(*ctx_, table, req.Query("prefixTable"), periode);
  std::string shown;
  if (t) {
    shown = t->shown;
  } else {
    std::string p = periode.empty() ? req.Query("prefixTable") : periode + "_0";
    shown = svc::ResolveTableName(*ctx_->Get(), "", p, table).Qualified();
  }
  // The column names first, from a read without rows: a table that cannot be
  // read is answered before the reply starts.
  auto head = t ? database::Interruptible(t->ctx->db, [&req] { return req.Alive(); })
                      .Query("SELECT * FROM " + t->shown + " LIMIT 0")
                : Result<database::Rows>(std::unexpected(t.error()));
  if (!head) {
    if (!periode.empty())
      return WriteJSON(res, 200,
                       ordered_json{{"success", true},
                                    {"periode", periode},
                                    {"table", shown},
                                    {"rows", ordered_json::array()},
                                    {"count", 0},
                                    {"message", "Tidak ada data ditemukan di " + shown}});
    return WriteJSON(res, 200, ordered_json::array());
  }
  ordered_json cols = ordered_json::array();
  for (const auto& n : head->ColumnNames())
    cols.push_back(ordered_json{
        {"type", rpt::GridTypeOf(t->t.live, n)}, {"name", n}, {"key", n}, {"label", rpt::FormColumnLabel(n)}});
  // Every row, written into the reply as it is read: a form of a million rows
  // is never held.
  // The read runs while the reply streams, past the request's own deadline: it
  // stops in the database only when the client goes away.
  auto items = [ctx = t->ctx, sql = "SELECT * FROM " + t->shown + " ORDER BY `id`",
                connected = req.client_connected](const response::ItemWriter& write) {
    database::Interruptible watched(ctx->db, [&connected] { return !connected || connected(); });
    // The reply is already streaming: a failed read breaks it off (the log has the error).
    auto read = watched.QueryEach(
        sql, [&](const database::Row& r) { return write(rpt::RowJSONAs(r, rpt::DateForm::kCompact)); });
    return read.has_value();
  };
  if (with_meta)
    return response::StreamOrderedList(res, 200, ordered_json{{"success", true}, {"table", shown}}, "rows", items,
                                       [cols](int64_t count) {
                                         return ordered_json{{"count", count}, {"columns", cols}};
                                       });
  if (!periode.empty()) {
    return response::StreamOrderedList(
        res, 200, ordered_json{{"success", true}, {"periode", periode}, {"table", shown}}, "rows", items,
        [cols, shown](int64_t count) {
          std::string msg = count > 0 ? fmt::Sprintf("Berhasil mengambil %d data dari %s", count, shown)
                                      : "Tidak ada data ditemukan di " + shown;
          return ordered_json{{"count", count}, {"message", msg}, {"columns", cols}};
        });
  }
  response::StreamOrderedList(res, 200, nullptr, "", items, nullptr);
}

void OboxHandler::PostFormData(Request& req, Response& res) {
  std::string code = req.Param("formCode");
  std::string table = svc::MapFormCodeToTable(code);
  if (table.empty()) return UnknownCode(res, code);
  auto body = DecodeObject(req.body);
  if (!body || body->empty()) return WriteEnvelope(res, 400, "99", "Tidak ada data untuk disimpan");
  json id = body->contains("id") ? (*body)["id"] : json();
  std::string prefix = StrVal(*body, "prefixTable");
  body->erase("id");
  body->erase("prefixTable");
  // Without a prefix the row goes into the core-banking database.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = OpenTarget(*ctx_, table, prefix, "");
  if (!t) {
    if (t.error().Is(ErrorKind::Invalid)) return WriteEnvelope(res, 400, "99", t.error().Message());
    return WriteEnvelope(res, 400, "99", kNoColumn);
  }
  rpt::SaveSpec spec;
  spec.default_flag = "";
  spec.insert_with_id = false;
  spec.no_column_message = kNoColumn;
  std::string id_text = StrVal(id);
  if (!id.is_null() && !id_text.empty() && id_text != "0") spec.id = IdVal(id);
  if (table == "obx_entry_buku") spec.match_columns = {"sandi_kantor", "jenis", "tanggal"};
  auto out = rpt::SaveRowDetailed(*t->ctx->db, t->t.ref, t->t.live, std::move(*body), spec);
  if (!out) {
    if (out.error().Message() == kNoColumn) return WriteEnvelope(res, 400, "99", kNoColumn);
    // A value refused at entry is the clerk's to mend, named by its field.
    return WriteEnvelope(res, out.error().Is(ErrorKind::Invalid) ? 400 : 500, "99", fmt::Sprintf("Gagal simpan %s: %s", code, out.error().Message()));
  }
  if (out->mode == "update") {
    ordered_json o{{"success", true}, {"mode", "update"}, {"affectedRows", out->affected}};
    if (out->matched) o["id"] = out->id;
    return WriteJSON(res, 200, o);
  }
  WriteJSON(res, 200, ordered_json{{"success", true}, {"mode", "insert"}, {"insertedId", out->id}});
}

void OboxHandler::DeleteFormData(Request& req, Response& res) {
  std::string code = req.Param("formCode");
  std::string table = svc::MapFormCodeToTable(code);
  if (table.empty()) return UnknownCode(res, code);
  auto body = DecodeObject(req.body);
  if (!body || !body->contains("id") || (*body)["id"].is_null())
    return WriteEnvelope(res, 400, "99", "ID harus disertakan untuk menghapus data");
  int64_t id = IdVal((*body)["id"]);
  std::string prefix = StrVal(*body, "prefixTable");
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = OpenTarget(*ctx_, table, prefix, "");
  if (!t) return WriteEnvelope(res, 500, "99", fmt::Sprintf("Gagal hapus %s: %s", code, t.error().Message()));
  auto n = rpt::DeleteRow(*t->ctx->db, t->t.ref, id);
  if (!n) return WriteEnvelope(res, 500, "99", fmt::Sprintf("Gagal hapus %s: %s", code, n.error().Message()));
  if (*n == 0) return WriteEnvelope(res, 404, "01", "Data tidak ditemukan");
  WriteJSON(res, 200, ordered_json{{"success", true}, {"deletedId", id}});
}

}  // namespace tarvik::http::obox
