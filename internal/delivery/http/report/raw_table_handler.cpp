/*
 * Serves direct reading and editing of report tables: select, insert, update, delete, delete all
 * and bulk insert. One handler covers modules with different wire formats: the config's dialect
 * decides the body's member names and the HTTP statuses, and further settings give the texts and
 * the optional checks. A write first turns its body into names and values, through Decode or for
 * bulk through ReadBulkBody, then Open resolves the table, and a service function does the SQL.
 * Decode and Open write the refusal themselves, so an empty result means the request is already
 * answered. Select resolves its table itself and streams the rows.
 */
#include "internal/delivery/http/report/raw_table_handler.h"

#include <sstream>

#include "internal/delivery/http/report/json_body.h"
#include "internal/delivery/http/report/sent_reply.h"
#include "internal/service/report/raw_table.h"
#include "pkg/response/response.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::http::report {

using nlohmann::json;
using nlohmann::ordered_json;
namespace rpt = service::report;

namespace {

const char* const kOffline = "koneksi database utama tidak tersedia";

// The member for `key`: the exact spelling first, then any letter case when asked.
const json* RawMember(const json& j, std::string_view key, bool any_case) {
  // The result points into `j`, so it is valid only while `j` lives unchanged. In the any-case
  // search nlohmann::json goes through its keys in sorted order, so "TABLE" wins over "Table" when
  // a body has both.
  if (!j.is_object()) return nullptr;
  if (auto it = j.find(std::string(key)); it != j.end()) return &*it;
  if (any_case)
    for (auto it = j.begin(); it != j.end(); ++it)
      if (text::EqualFold(it.key(), key)) return &it.value();
  return nullptr;
}

// Returns a copy, null both for an absent member and for one sent as null, so callers need a
// single test.
json RawField(const json& j, std::string_view key, bool any_case) {
  const json* v = RawMember(j, key, any_case);
  return v ? *v : json();
}

// The first JSON value of the text (what follows it is ignored); nullopt when there is none.
std::optional<json> FirstValue(const std::string& text) {
  std::istringstream in(text);
  json j;
  try {
    in >> j;
  } catch (const json::exception&) {
    // A malformed or empty body is thus an ordinary refusal, not an exception leaving the handler.
    return std::nullopt;
  }
  return j;
}

// table, prefixTable and db of a body: texts (trimmed) or absent; another JSON
// type makes the body unreadable.
std::optional<RawName> NamesOf(const json& j, bool any_case) {
  RawName n;
  for (auto [key, out] :
       {std::pair{"table", &n.table}, std::pair{"prefixTable", &n.prefix}, std::pair{"db", &n.selector}}) {
    const json* v = RawMember(j, key, any_case);
    // null passes and becomes "" through StrVal, the same as an absent member; a number such as
    // {"table": 5} does not.
    if (v && !v->is_null() && !v->is_string()) return std::nullopt;
    if (v) *out = StrVal(*v);
  }
  return n;
}

bool IsObjectOrNull(const json* v) { return !v || v->is_null() || v->is_object(); }

}  // namespace

// An opened table together with the context it was opened in. Holding the shared pointer keeps
// that context alive until the request is done with its database.
struct RawTableHandler::Target {
  std::shared_ptr<const rpt::DbContext> ctx;
  RawTable t;
};

// The decoded body, and its names after the config's rename has been applied; use `name` rather
// than reading the names from `j` again.
struct RawTableHandler::Body {
  json j;
  RawName name;
};

RawTableHandler::RawTableHandler(RawTableConfig config, std::shared_ptr<rpt::ContextHolder> ctx)
    : cfg_(std::move(config)), ctx_(std::move(ctx)) {}

void RawTableHandler::RegisterRoutes(Routes& g, const std::string& base) const {
  // Turns a member function into a route callback. It keeps a plain `this`, so the handler must
  // outlive the routes.
  auto bind = [this](void (RawTableHandler::*fn)(Request&, Response&) const) {
    return [this, fn](Request& q, Response& r) { (this->*fn)(q, r); };
  };
  if (cfg_.with_select) g.Get(base + "/raw-select", bind(&RawTableHandler::Select));
  g.Post(base + "/raw-bulk-insert", bind(&RawTableHandler::BulkInsert));
  g.Post(base + "/raw-insert", bind(&RawTableHandler::Insert));
  g.Post(base + "/raw-update", bind(&RawTableHandler::Update));
  g.Post(base + "/raw-delete", bind(&RawTableHandler::Delete));
  g.Post(base + "/raw-delete-all", bind(&RawTableHandler::DeleteAll));
}

// In the kData dialect refusals and failures go out with HTTP 200, and the client tells them by
// responseCode "99". The other dialect uses 400 for a bad request and 500 for a failure.
int RawTableHandler::Refused() const { return cfg_.dialect == RawDialect::kData ? 200 : 400; }
int RawTableHandler::Failed() const { return cfg_.dialect == RawDialect::kData ? 200 : 500; }
// A service error of kind Invalid is about what the client sent, so it gets the status of a
// refusal; the rest count as failures.
int RawTableHandler::FailedAs(const Error& e) const { return e.Is(ErrorKind::Invalid) ? Refused() : Failed(); }

void RawTableHandler::Write(Response& res, int status, const ordered_json& value) const {
  // nlohmann::json keeps its keys sorted, so the copy back keeps lexical order.
  if (cfg_.sorted_keys) return WriteJSON(res, status, ordered_json(json(value)));
  WriteJSON(res, status, value);
}

// Sends the `before` fields and then the rows as the array `list`, one row at a time, so a large
// table is not held in memory. The callback owns the context and the table reference, so both last
// as long as it does.
void RawTableHandler::StreamRows(Response& res, ordered_json before, const std::string& list,
                                 std::shared_ptr<const rpt::DbContext> ctx, rpt::TableRef ref, bool by_id) const {
  const bool sorted = cfg_.sorted_keys;
  if (sorted) before = ordered_json(json(before));
  auto rows = [ctx = std::move(ctx), ref = std::move(ref), by_id, sorted](const response::ItemWriter& write) {
    // Tells a reader that stopped because the writer took no more from one that failed.
    bool alive = true;
    Status read = rpt::RawSelectEach(*ctx->db, ref, by_id, [&](const ordered_json& row) {
      alive = sorted ? write(ordered_json(json(row))) : write(row);
      return alive;
    });
    // False, a broken list, is reported only when the read failed while the writer still accepted
    // rows. Returning false from the row callback is how the read is stopped, so its error does
    // not count then.
    return read.has_value() || !alive;
  };
  response::StreamOrderedList(res, 200, before, list, std::move(rows), nullptr);
}

void RawTableHandler::Reply(Response& res, int status, const std::string& code, const std::string& message,
                            ordered_json extra) const {
  ordered_json o{{"responseCode", code}, {"responseMessage", message}};
  // Fields of `extra` are added after the two fixed ones and replace them on an equal key. The
  // `message` echo is for replies without such fields.
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
  } else if (cfg_.echo_message) {
    o["message"] = message;
  }
  Write(res, status, o);
}

RawName RawTableHandler::Named(RawName name) const { return cfg_.rename ? cfg_.rename(std::move(name)) : name; }

// Without a known_table check any non-empty name passes here, and Open must still find the table.
bool RawTableHandler::Known(const RawName& name) const {
  return !name.table.empty() && (!cfg_.known_table || cfg_.known_table(name.table));
}

// Checks a body in steps: readable, an object, members of the right types, a known table. Once it
// returns nullopt the reply is written and the caller just returns.
std::optional<RawTableHandler::Body> RawTableHandler::Decode(const Request& req, Response& res,
                                                             const RawTexts& texts) const {
  auto j = FirstValue(req.body);
  // A kData body of `null` counts as {}. It then has an empty table name, so unless rename
  // supplies one it is refused with the route's own text rather than bad_json.
  if (j && j->is_null() && cfg_.dialect == RawDialect::kData) j = json::object();
  if (!j || !j->is_object()) {
    Reply(res, Refused(), "99", cfg_.bad_json.empty() ? texts.refused : cfg_.bad_json);
    return std::nullopt;
  }
  auto name = NamesOf(*j, cfg_.keys_any_case);
  bool typed = name.has_value();
  if (cfg_.dialect == RawDialect::kData) {
    // Checked for every kData route that decodes here, even one that does not use the member:
    // "rows": 5 refuses a delete too.
    const json* rows = RawMember(*j, "rows", cfg_.keys_any_case);
    typed = typed && IsObjectOrNull(RawMember(*j, "data", cfg_.keys_any_case)) &&
            (!rows || rows->is_null() || rows->is_array());
  }
  if (!typed) {
    Reply(res, Refused(), "99", texts.refused);
    return std::nullopt;
  }
  // The names are copies by now, so the document can be moved away from under them.
  Body b{std::move(*j), Named(std::move(*name))};
  if (!Known(b.name)) {
    Reply(res, Refused(), "99", texts.refused);
    return std::nullopt;
  }
  return b;
}

// Goes from the cheapest refusal to the dearest: the module's own admit, the connection, the
// table, the administrator rule and last the table's existence. admit and RequireAdmin answer for
// themselves when they refuse.
std::optional<RawTableHandler::Target> RawTableHandler::Open(const Request& req, Response& res, RawName name) const {
  if (cfg_.admit && !cfg_.admit(req, res, name)) return std::nullopt;
  auto ctx = ctx_->Get();
  // Being offline is a 500 in both dialects, unlike the failures that go through Failed().
  if (!ctx->db) {
    Reply(res, 500, "99", kOffline);
    return std::nullopt;
  }
  auto t = cfg_.open(*ctx->db, *ctx, name);
  if (!t) {
    Reply(res, Failed(), "99", t.error().Message());
    return std::nullopt;
  }
  // Decided on the table the rows go into: the core-banking database's are the administrators'.
  if (rpt::InCoreBanking(*ctx, t->ref) && !RequireAdmin(req, res)) return std::nullopt;
  // No live columns means there is no such table. It is tested after the administrator rule, so
  // others get that refusal first.
  if (t->live.empty()) {
    Reply(res, Failed(), "99", fmt::Sprintf("tabel %s tidak ditemukan", t->ref.Qualified()));
    return std::nullopt;
  }
  return Target{std::move(ctx), std::move(*t)};
}

void RawTableHandler::Select(Request& req, Response& res) const {
  // The query texts are wrapped in JSON to be trimmed by the same rule as body texts. The braces
  // fill RawName by position: selector, prefix, table.
  RawName name =
      Named({StrVal(json(req.Query("db"))), StrVal(json(req.Query("prefixTable"))), StrVal(json(req.Query("table")))});
  const bool listed = cfg_.dialect == RawDialect::kRow;
  int refused = listed ? cfg_.select_refused_status : Refused();
  int failed = listed ? cfg_.select_failed_status : Failed();
  // In the kRow dialect an error reply still has `columns` and `rows`, as empty arrays, so a page
  // can draw its grid from any answer.
  auto fail = [&](int status, const std::string& message) {
    if (!listed) return Reply(res, status, "99", message);
    Reply(res, status, "99", message,
          ordered_json{{"columns", ordered_json::array()}, {"rows", ordered_json::array()}});
  };
  if (!Known(name)) return fail(refused, cfg_.select.refused);
  auto ctx = ctx_->Get();
  if (!ctx->db) return fail(500, kOffline);
  auto t = cfg_.open(*ctx->db, *ctx, name);
  if (!t) return fail(failed, t.error().Message());

  // The rows are written to the socket as they are read; what can fail before
  // them (the table, its columns) is read first and answered as a whole reply.
  if (!listed) {
    auto head = rpt::ReadRawSelectHead(*ctx->db, t->ref, false);
    if (!head) return fail(failed, head.error().Message());
    // An empty table gives null here, not an empty array, which is why the head is read before the
    // stream begins.
    if (!head->any) return Reply(res, 200, "00", cfg_.select.done, ordered_json{{"responseData", nullptr}});
    return StreamRows(res, ordered_json{{"responseCode", "00"}, {"responseMessage", cfg_.select.done}},
                      "responseData", ctx, t->ref, false);
  }

  // A missing table is turned into a failed head, so it and a read error share the handling below:
  // a failure, or the template's columns when the config asks for them.
  auto head = t->live.empty()
                  ? Result<rpt::RawSelectHead>(Fail(fmt::Sprintf("tabel %s tidak ditemukan", t->ref.Qualified())))
                  : rpt::ReadRawSelectHead(*ctx->db, t->ref, true);
  if (!head && !cfg_.select_template_columns) return fail(failed, head.error().Message());
  ordered_json cols = ordered_json::array();
  // If the template cannot be read either, `columns` stays empty and the reply is still "00".
  if (!head) {
    // A report whose table was never made shows the template's columns.
    if (auto live = rpt::LiveColumns(*ctx->db, rpt::TableRef{ctx->main_name, name.table}))
      for (const auto& c : *live) cols.push_back(c.name);
    return Reply(res, 200, "00", cfg_.select.done,
                 ordered_json{{"columns", std::move(cols)}, {"rows", ordered_json::array()}});
  }
  for (const auto& c : head->columns) cols.push_back(c);
  StreamRows(res, ordered_json{{"responseCode", "00"}, {"responseMessage", cfg_.select.done}, {"columns", cols}},
             "rows", ctx, t->ref, true);
}

void RawTableHandler::Insert(Request& req, Response& res) const {
  auto b = Decode(req, res, cfg_.insert);
  if (!b) return;
  // The dialects name the new row differently. A missing kData row becomes an empty object, while
  // kRow demands an object with at least one member.
  json row = RawField(b->j, cfg_.dialect == RawDialect::kData ? "data" : "row", cfg_.keys_any_case);
  if (cfg_.dialect == RawDialect::kData && row.is_null()) row = json::object();
  if (cfg_.dialect == RawDialect::kRow && (!row.is_object() || row.empty()))
    return Reply(res, Refused(), "99", cfg_.insert.refused);
  // A fixed selector replaces the one the client sent. This must come before Open, since both
  // admit and the choice of the table see the name.
  if (cfg_.write_selector) b->name.selector = *cfg_.write_selector;
  auto o = Open(req, res, b->name);
  if (!o) return;
  auto id = rpt::RawInsertRow(*o->ctx->db, o->t.ref, o->t.live, row);
  if (!id) return Reply(res, FailedAs(id.error()), "99", id.error().Message());
  // The new id is returned only to modules that name a key for it.
  if (cfg_.insert_id_key.empty()) return Reply(res, 200, "00", cfg_.insert.done);
  Reply(res, 200, "00", cfg_.insert.done, ordered_json{{cfg_.insert_id_key, *id}});
}

// Updates one row by its id, or in the kRow dialect also every row that matches a `where`. All
// input is checked before the table is opened.
void RawTableHandler::Update(Request& req, Response& res) const {
  auto b = Decode(req, res, cfg_.update);
  if (!b) return;
  const bool any = cfg_.keys_any_case;
  json id, data, set, where;
  bool by_id = true;
  if (cfg_.dialect == RawDialect::kData) {
    id = RawField(b->j, "id", any);
    data = RawField(b->j, "data", any);
    if (data.is_null()) data = json::object();
  } else {
    json row = RawField(b->j, "row", any);
    set = RawField(b->j, "set", any);
    where = RawField(b->j, "where", any);
    // A row with an id wins, and `set` and `where` are then ignored: {"row": {"id": 7, "nama":
    // "A"}} updates row 7. A null id counts as none.
    by_id = row.is_object() && row.contains("id") && !row["id"].is_null();
    if (by_id) {
      // Copied before the row is moved into `data`, which keeps its id member as well.
      id = row["id"];
      data = std::move(row);
    } else {
      // Under kOptional a missing `where` becomes {}, so `set` may apply to the whole table. Under
      // the other rules null is no object and is refused below, and kNotEmpty refuses {} as well.
      if (cfg_.where == WhereRule::kOptional && where.is_null()) where = json::object();
      bool usable = set.is_object() && !set.empty() && where.is_object() &&
                    (cfg_.where != WhereRule::kNotEmpty || !where.empty());
      if (!usable) return Reply(res, Refused(), "99", cfg_.bad_update);
    }
  }
  if (cfg_.write_selector) b->name.selector = *cfg_.write_selector;
  auto o = Open(req, res, b->name);
  if (!o) return;
  // The last argument of RawUpdateWhere is false under kNotEmpty, so the service is told the same
  // rule about an empty `where` that was checked above.
  Status st =
      by_id ? rpt::RawUpdateRow(*o->ctx->db, o->t.ref, o->t.live, id, data)
            : rpt::RawUpdateWhere(*o->ctx->db, o->t.ref, o->t.live, set, where, cfg_.where != WhereRule::kNotEmpty);
  if (!st) return Reply(res, FailedAs(st.error()), "99", st.error().Message());
  Reply(res, 200, "00", cfg_.update.done);
}

void RawTableHandler::Delete(Request& req, Response& res) const {
  auto b = Decode(req, res, cfg_.remove);
  if (!b) return;
  json id = RawField(b->j, "id", cfg_.keys_any_case);
  if (cfg_.dialect == RawDialect::kRow && id.is_null()) return Reply(res, Refused(), "99", cfg_.remove.refused);
  if (cfg_.write_selector) b->name.selector = *cfg_.write_selector;
  auto o = Open(req, res, b->name);
  if (!o) return;
  // Errors here get the failure status whatever their kind, unlike insert and update.
  if (auto st = rpt::RawDeleteRow(*o->ctx->db, o->t.ref, id); !st)
    return Reply(res, Failed(), "99", st.error().Message());
  Reply(res, 200, "00", cfg_.remove.done);
}

void RawTableHandler::DeleteAll(Request& req, Response& res) const {
  auto b = Decode(req, res, cfg_.remove_all);
  if (!b) return;
  if (cfg_.write_selector) b->name.selector = *cfg_.write_selector;
  auto o = Open(req, res, b->name);
  if (!o) return;
  // Needs the opened context, so it follows Open, and it must stay ahead of the delete. It gets
  // the prefix after renaming, and false means the request is over.
  if (!SentChangeAllowed(req, res, *o->ctx, cfg_.sent_codes, b->name.prefix, "Muat berkas teks")) return;
  if (auto st = rpt::RawDeleteAll(*o->ctx->db, o->t.ref); !st) return Reply(res, Failed(), "99", st.error().Message());
  Reply(res, 200, "00", cfg_.remove_all.done);
}

// Loads many rows in one call. The order of the checks decides which text the client gets, and all
// checks of the body come before the table is opened.
void RawTableHandler::BulkInsert(Request& req, Response& res) const {
  // The rows are read from the body one at a time, never held as a document.
  auto bulk = rpt::ReadBulkBody(req.body, cfg_.keys_any_case);
  json head = bulk ? std::move(bulk->head) : json();
  if (bulk && head.is_null() && cfg_.dialect == RawDialect::kData) head = json::object();
  if (!bulk || !head.is_object())
    return Reply(res, Refused(), "99", cfg_.bad_json.empty() ? cfg_.bulk.refused : cfg_.bad_json);
  auto name = NamesOf(head, cfg_.keys_any_case);
  // An absent `rows` passes this test and is caught below as zero rows; a `rows` that is no array
  // is refused here.
  if (!name || (bulk->rows_present && !bulk->rows_array)) return Reply(res, Refused(), "99", cfg_.bulk.refused);
  // Placed before the table check, so with this text set an empty load succeeds even for an
  // unknown table.
  if (!cfg_.bulk_no_rows.empty() && bulk->rows == 0) return Reply(res, 200, "00", cfg_.bulk_no_rows);
  RawName named = Named(std::move(*name));
  if (!Known(named) || bulk->rows == 0) return Reply(res, Refused(), "99", cfg_.bulk.refused);
  // One element that is not an object refuses the whole load before anything is written.
  if (!bulk->all_objects) return Reply(res, Refused(), "99", cfg_.bad_row.empty() ? cfg_.bulk.refused : cfg_.bad_row);
  auto o = Open(req, res, named);
  if (!o) return;
  if (!SentChangeAllowed(req, res, *o->ctx, cfg_.sent_codes, named.prefix, "Muat berkas teks")) return;
  auto n = rpt::RawBulkInsert(*o->ctx->db, o->t.ref, o->t.live, bulk->Rows());
  if (!n) return Reply(res, FailedAs(n.error()), "99", n.error().Message());
  // Without a count key the count goes into the text, so `done` is a format there; with a key it
  // is sent as it stands and the count gets its own member.
  if (cfg_.bulk_count_key.empty()) return Reply(res, 200, "00", fmt::Sprintf(cfg_.bulk.done, *n));
  Reply(res, 200, "00", cfg_.bulk.done, ordered_json{{cfg_.bulk_count_key, *n}});
}

}  // namespace tarvik::http::report
