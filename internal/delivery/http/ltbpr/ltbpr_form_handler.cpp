// The annual report's form data routes: one form's rows read, one row saved
// or deleted, on the report's table, the period's table or the template.
#include <cmath>
#include <regex>

#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/grid_engine.h"
#include "pkg/database/interruptible.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"

namespace tarvik::http::ltbpr {

using nlohmann::json;
namespace rpt = service::report;
using VT = database::Value::Type;

namespace {

// A form as the clerk reads its name: "forma0301" is "Form A0301".
std::string FormName(std::string_view form) {
  return "Form " + text::ToUpper(form.starts_with("form") ? form.substr(4) : form);
}

// A row for the form editors: dates as YYYYMMDD, a text that starts with a
// date-time ("2024-12-31T…") as its date when its first 19 characters read.
json NormalizeDateFields(const database::Row& row) {
  // Static, so the pattern is compiled once and not for each row.
  static const std::regex kIso(R"(^\d{4}-\d{2}-\d{2}T)");
  json out = json::object();
  const auto& names = row.ColumnNames();
  for (size_t i = 0; i < row.size(); ++i) {
    const auto& v = row[i];
    json j;
    switch (v.type()) {
      case VT::Null:
        break;
      case VT::Date:
      case VT::DateTime:
        // A date that cannot be read leaves j null, so the editor gets an empty field and not an
        // error.
        if (auto dt = utils::DateTimeOf(v)) j = dt->Ymd();
        break;
      case VT::Int:
        j = v.AsInt();
        break;
      case VT::Uint:
        // The cast makes the JSON number unsigned, so a value with its top bit set is not written
        // as a negative one.
        j = static_cast<uint64_t>(v.AsInt());
        break;
      case VT::Double:
        j = v.AsDouble();
        break;
      default: {
        std::string s = v.Text();
        if (s.size() >= 19 && std::regex_search(s, kIso)) {
          int y, mo, d, h, mi, se;
          char tail;
          // Exactly six conversions must succeed. The trailing %c catches a leftover character:
          // "2024-12-31T8:05:09Z" is 19 characters long, gives seven and stays as it is.
          // "2024-12-31T10:00:00+07:00" becomes "20241231", while a day such as 2024-02-30 fails
          // the range test and is kept as text.
          if (std::sscanf(s.substr(0, 19).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) ==
                  6 &&
              mo >= 1 && mo <= 12 && d >= 1 && d <= service::ltbpr::DaysInMonth(y, mo) && h < 24 && mi < 60 && se < 60)
            s = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
        }
        j = s;
      }
    }
    out[names[i]] = std::move(j);
  }
  return out;
}

// Holds the context together with the table, so the database handle taken from it stays valid for
// as long as the handler uses the target.
struct FormTarget {
  std::shared_ptr<const rpt::DbContext> ctx;
  rpt::TableRef ref;
};

// The form's table under a registered prefix, or the template without one.
Result<FormTarget> Target(service::ltbpr::LtbprService& svc, const std::string& table, const std::string& prefix) {
  auto ctx = svc.Context();
  auto conn = rpt::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  if (prefix.empty()) return FormTarget{ctx, {ctx->main_name, table}};
  // The prefix becomes part of a table name in the SQL text, where no bound parameter can stand,
  // so it has to pass this check before it is joined to the name.
  if (auto st = svc.CheckPrefix(**conn, prefix); !st) return Fail(st.error());
  return FormTarget{ctx, {ctx->pelaporan_name, prefix + "_" + table}};
}

}  // namespace

void LtbprHandler::KodeReferensi(Request&, Response& res) {
  auto lists = service_->KodeReferensi();
  if (!lists) return WriteFailure(res, 500, "99", lists.error().Message());
  WriteJSON(res, 200, *lists);
}

void LtbprHandler::DynamicGet(Request& req, Response& res) {
  std::string form = text::ToLower(req.Param("formName"));
  std::string table = service::ltbpr::FormTable(form);
  if (table.empty()) return WriteFailure(res, 400, "99", "Form tidak dikenal: " + form);
  std::string periode = req.Query("periode");
  // A period wins over prefixTable: periode=202412 reads the tables under "202412_0", and a
  // prefixTable sent along with it is ignored.
  std::string prefix = !periode.empty() ? periode + "_0" : req.Query("prefixTable");
  auto t = Target(*service_, table, prefix);
  if (!t) return WriteFailure(res, 400, "99", t.error().Message());
  std::string name = t->ref.Qualified();
  // forma0301 is read as a single row; the other forms come back in id order, so the editor shows
  // a stable sequence.
  std::string sql = "SELECT * FROM " + name + (form == "forma0301" ? " LIMIT 1" : " ORDER BY `id`");
  // The callback borrows the request by reference, which holds because watched is destroyed before
  // the handler returns.
  database::Interruptible watched(t->ctx->db, [&req] { return req.Alive(); });
  auto rows = watched.Query(sql);
  if (!rows)
    return WriteFailure(res, 500, "99", fmt::Sprintf("Gagal mengambil data %s: %v", FormName(form), rows.error()));
  json list = json::array();
  for (const auto& r : *rows) list.push_back(NormalizeDateFields(r));
  // Two reply shapes: without a period the bare array of rows, with one an object that carries the
  // rows, their count and a message. Clients depend on which of the two they asked for.
  if (periode.empty()) return WriteJSON(res, 200, list);
  size_t n = list.size();
  WriteJSON(res, 200,
            json{{"success", true},
                 {"periode", periode},
                 {"table", name},
                 {"rows", list},
                 {"count", n},
                 {"message", n ? fmt::Sprintf("Berhasil mengambil %d data dari %s", n, name)
                               : "Tidak ada data ditemukan di " + name}});
}

void LtbprHandler::DynamicPost(Request& req, Response& res) {
  std::string form = text::ToLower(req.Param("formName"));
  std::string table = service::ltbpr::FormTable(form);
  if (table.empty()) return WriteFailure(res, 400, "99", "Form tidak dikenal: " + form);
  json body = json::parse(req.body, nullptr, false);
  // A literal null passes here and is turned into an empty object, so it is answered as "no data"
  // and not as invalid JSON.
  if (body.is_discarded() || !(body.is_object() || body.is_null()))
    return WriteFailure(res, 400, "99", "Payload JSON tidak valid");
  if (body.is_null()) body = json::object();
  std::string prefix;
  if (auto it = body.find("prefixTable"); it != body.end()) {
    if (it->is_string()) prefix = it->get<std::string>();
    // Removed whatever its type, so that it is never taken for a column. A value that is not a
    // string leaves the prefix empty, and the request then needs an administrator.
    body.erase(it);
  }
  if (body.empty()) return WriteFailure(res, 400, "99", "Tidak ada data untuk disimpan");
  // Without a prefix the row goes into the core-banking template.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Target(*service_, table, prefix);
  if (!t) return WriteFailure(res, 400, "99", t.error().Message());
  auto& db = *t->ctx->db;
  auto live = rpt::LiveColumns(db, t->ref);
  // Only keys that name a live column are kept; others are dropped without an error. If the
  // columns cannot be read, kept stays empty and the 400 below is sent, which is why live can be
  // dereferenced after that point.
  json kept = json::object();
  if (live)
    for (auto it = body.begin(); it != body.end(); ++it)
      if (rpt::ColumnType(*live, it.key())) kept[it.key()] = it.value();
  if (kept.empty()) return WriteFailure(res, 400, "99", "Tidak ada kolom valid untuk disimpan");

  rpt::SaveSpec spec;
  spec.default_flag.clear();
  spec.no_column_message = "Tidak ada kolom valid untuk disimpan";
  // The id may be a number or a text. "12" and 12.7 both give 12; empty, "0" or unreadable text
  // gives no id. The bound lies just under the int64 limit of about 9.22e18, since casting a
  // double beyond that limit is undefined.
  if (auto it = kept.find("id"); it != kept.end() && !it->is_null()) {
    std::string s = it->is_string() ? it->get<std::string>() : utils::ToString(*it);
    double d = 0;
    if (!s.empty() && s != "0" && utils::ParseFloat(s, &d) && std::fabs(d) < 9.2e18) spec.id = static_cast<int64_t>(d);
  }
  // An id that could not be used must not travel on as a column value, so the row is saved without
  // one.
  if (!spec.id) kept.erase("id");
  // Serves only the early refusal below and the wording of the error. SaveRowDetailed reports by
  // itself whether it updated or inserted. A failed count query leaves this false.
  bool exists = false;
  if (spec.id) {
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + t->ref.Qualified() + " WHERE `id` = ?", *spec.id);
    exists = n && *n && (**n)[0].AsInt() > 0;
  }
  // An update needs a column besides the id.
  if (exists && kept.size() == 1)
    return WriteFailure(res, 500, "99",
                        fmt::Sprintf("Gagal mengubah data %s: tidak ada kolom yang diperbarui", FormName(form)));
  // The layout changes the column list in place, so it has to be applied before the save, which is
  // given that list.
  rpt::ApplyFileLayout(*live, service::ltbpr::LtbprFileLayout(table));
  auto out = rpt::SaveRowDetailed(db, t->ref, *live, kept, spec);
  // A value refused at entry is the clerk's to mend, named by its field.
  if (!out)
    return WriteFailure(res, out.error().Is(ErrorKind::Invalid) ? 400 : 500, "99",
                        fmt::Sprintf(exists ? "Gagal mengubah data %s: %v" : "Gagal menambah data %s: %v",
                                     FormName(form), out.error()));
  // The reply follows the mode the save reports, not the earlier count: an update tells the rows
  // affected, an insert the new id.
  if (out->mode == "update")
    return WriteJSON(res, 200, json{{"success", true}, {"mode", "update"}, {"affectedRows", out->affected}});
  WriteJSON(res, 200, json{{"success", true}, {"mode", "insert"}, {"insertedId", out->id}});
}

void LtbprHandler::DynamicDelete(Request& req, Response& res) {
  std::string form = text::ToLower(req.Param("formName"));
  std::string table = service::ltbpr::FormTable(form);
  if (table.empty()) return WriteFailure(res, 400, "99", "Form tidak dikenal: " + form);
  json body = json::parse(req.body, nullptr, false);
  // One message serves unreadable JSON, a missing inner body, and an absent or null id.
  const char* missing = "Field PK 'id' harus disertakan untuk menghapus data";
  if (body.is_discarded() || !body.is_object()) return WriteFailure(res, 400, "99", missing);
  auto inner = body.find("body");
  // The id sits one level down and the prefix at the top: {"body": {"id": 7}, "prefixTable":
  // "202412_0"}.
  if (inner == body.end() || !inner->is_object() || !inner->contains("id") || (*inner)["id"].is_null())
    return WriteFailure(res, 400, "99", missing);
  // Copied so that the reply can echo the id in the type the client sent, a number or a text.
  json id = (*inner)["id"];
  std::string prefix;
  if (auto it = body.find("prefixTable"); it != body.end() && it->is_string()) prefix = it->get<std::string>();
  // Without a prefix the row would be deleted from the template, so this takes an administrator,
  // as in DynamicPost.
  if (prefix.empty() && !RequireAdmin(req, res)) return;
  auto t = Target(*service_, table, prefix);
  if (!t) return WriteFailure(res, 400, "99", t.error().Message());
  auto r = t->ctx->db->Exec("DELETE FROM " + t->ref.Qualified() + " WHERE `id` = ?", rpt::JSONParam(id));
  if (!r) return WriteFailure(res, 500, "99", fmt::Sprintf("Gagal menghapus data %s: %v", FormName(form), r.error()));
  // The statement succeeds even when no row matches, so deleting the same id twice answers 404 the
  // second time.
  if (r->affected == 0) return WriteFailure(res, 404, "99", "Data tidak ditemukan atau sudah dihapus");
  WriteJSON(res, 200,
            json{{"success", true},
                 {"deleted", json{{"id", id}}},
                 {"message", "Berhasil menghapus data dari " + t->ref.Qualified()}});
}

}  // namespace tarvik::http::ltbpr
