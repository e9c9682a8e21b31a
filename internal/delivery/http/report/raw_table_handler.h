// The raw table routes every report module serves under its prefix
// (raw-select, raw-insert, raw-update, raw-delete, raw-delete-all,
// raw-bulk-insert): rows of one table of the module named by the request, as
// the web UI uses them to load regulator text files back into a report. The
// module says which tables a request reaches and how its clients talk to it
// (RawTableConfig); the handler holds no state between requests and is safe
// for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "internal/service/report/table_access.h"
#include "pkg/errors/error.h"
#include "pkg/httpapi/api.h"

namespace tarvik::http::report {

// What a request names: the database selector ("pelaporan" or none), the report
// prefix and the table, each trimmed.
struct RawName {
  std::string selector, prefix, table;
};

// A table a request may reach, with its live columns (none when it does not exist).
struct RawTable {
  service::report::TableRef ref;
  std::vector<service::report::LiveColumn> live;
};

// A module's own opened table (any type with `ref` and `live`) as a RawTable.
template <class T>
Result<RawTable> AsRawTable(Result<T> t) {
  if (!t) return std::unexpected(t.error());
  return RawTable{std::move(t->ref), std::move(t->live)};
}

enum class RawDialect {
  // LAPBUL and SLIK: bodies carry `data` (column -> value) and `id`; every
  // reply is HTTP 200; raw-select answers `responseData`, null for no rows.
  kData,
  // OBOX, SCV and LTBPR: bodies carry `row`, or `set` with `where`; a refused
  // request (a value or column its table cannot take included) is HTTP 400, a
  // failed one 500; raw-select answers `columns` and
  // `rows`, ordered by id.
  kRow,
};

// What `where` of an update by condition must be.
enum class WhereRule {
  kNotEmpty,  // an object with at least one key
  kObject,    // an object; an empty one updates every row
  kOptional,  // absent, or an object; none or an empty one updates every row
};

// A route's two texts: the refusal of a body that cannot be read or lacks what
// the route needs, and the success.
struct RawTexts {
  std::string refused, done;
};

// What a module configures; the defaults are the replies of the kRow modules.
struct RawTableConfig {
  // The table of the request when it is one of the module's own (under a
  // registered prefix where one is given); a refusal names the table. A table
  // that does not exist may come back with no live columns.
  std::function<Result<RawTable>(database::Executor& db, const service::report::DbContext& ctx, const RawName& name)>
      open;
  // Whether the session may write the tables of the request's report; writes
  // its refusal otherwise. Unset: the route's menus decide alone.
  std::function<bool(const Request& req, Response& res, const RawName& name)> admit;
  // The table names the module takes at all; another is refused as a missing
  // table before anything runs. Unset: `open` decides.
  std::function<bool(std::string_view table)> known_table;
  // A module's reading of the name before any check (SCV: the UI's full name
  // of a report table). Unset: as sent.
  std::function<RawName(RawName)> rename;

  // The module's registry codes: emptying a report's table or loading rows
  // into it (a text file's load) asks when the report is marked sent
  // (SentChangeAllowed). Empty: nothing asks.
  std::vector<std::string> sent_codes;

  RawDialect dialect = RawDialect::kRow;
  bool keys_any_case = false;  // body keys matched without regard to letter case
  bool with_select = true;
  // kRow raw-select: the statuses of its refusal and failure, and whether a
  // report table that is missing shows the template's columns instead.
  int select_refused_status = 400, select_failed_status = 500;
  bool select_template_columns = false;
  // The selector of raw-insert, -update, -delete and -delete-all when the module
  // fixes it; unset: the request's `db`.
  std::optional<std::string> write_selector;
  WhereRule where = WhereRule::kNotEmpty;
  // Failure replies and the replies without data repeat the message as `message`.
  bool echo_message = false;
  // Replies (rows included) with their keys in lexical order; else in the order written.
  bool sorted_keys = false;

  RawTexts select{"Table required", "OK"};
  RawTexts insert{"Table & row required", "OK"};
  RawTexts update{"Table required", "OK"};
  RawTexts remove{"Table & id required", "OK"};
  RawTexts remove_all{"Table required", "All rows deleted"};
  RawTexts bulk{"Table & rows required", "OK"};
  std::string bad_json;  // a body that is no JSON object; empty: the route's refusal
  std::string bad_row;   // a bulk row that is no object; empty: the bulk refusal
  // kRow: neither a row with its id nor a usable set and where.
  std::string bad_update = "Invalid payload for update";
  // kData: a bulk insert without rows answers "00" with this text, before any
  // check of its table; empty: refused.
  std::string bulk_no_rows;
  // The key of the count of rows a bulk insert stored; empty: the count goes
  // into `bulk.done` (one %d).
  std::string bulk_count_key = "affectedRows";
  std::string insert_id_key = "insertId";  // the key of the new row's id; empty: none
};

class RawTableHandler {
 public:
  RawTableHandler(RawTableConfig config, std::shared_ptr<service::report::ContextHolder> ctx);

  // Adds the routes, each path `base` + "/raw-…" (base empty inside a group
  // of the module's prefix, the prefix itself under a full-path mount).
  void RegisterRoutes(Routes& g, const std::string& base = "") const;

  void Select(Request& req, Response& res) const;
  void Insert(Request& req, Response& res) const;
  void Update(Request& req, Response& res) const;
  void Delete(Request& req, Response& res) const;
  void DeleteAll(Request& req, Response& res) const;
  void BulkInsert(Request& req, Response& res) const;

 private:
  struct Target;
  struct Body;
  std::optional<Body> Decode(const Request& req, Response& res, const RawTexts& texts) const;
  std::optional<Target> Open(const Request& req, Response& res, RawName name) const;
  RawName Named(RawName name) const;
  bool Known(const RawName& name) const;
  int Refused() const;
  int Failed() const;
  // A refusal of the request's rows (a value or column the table cannot take)
  // answers as a refused request; any other failure as a failed one.
  int FailedAs(const Error& e) const;
  void Reply(Response& res, int status, const std::string& code, const std::string& message,
             nlohmann::ordered_json extra = nullptr) const;
  void Write(Response& res, int status, const nlohmann::ordered_json& value) const;
  // Streams a raw select's rows as the member `list` after the members of
  // `before`, each row written as it is read.
  void StreamRows(Response& res, nlohmann::ordered_json before, const std::string& list,
                  std::shared_ptr<const service::report::DbContext> ctx, service::report::TableRef ref,
                  bool by_id) const;

  RawTableConfig cfg_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
};

}  // namespace tarvik::http::report
