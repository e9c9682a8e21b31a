// A small C++ layer over the MariaDB client: a pooled database handle with bound
// values, rows read as maps or by column, streamed results and transactions.
// mysql.h stays inside the .cpp files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkg/database/value.h"
#include "pkg/errors/error.h"

namespace tarvik::database {

// Column names of one result, shared by its rows.
struct Columns {
  std::vector<std::string> names;
  // Index of a column; names compare without regard to case, as MySQL does.
  std::optional<size_t> Find(std::string_view name) const;
  // Makes Find a hash lookup instead of a scan, for wide rows read by many
  // names; call once `names` is complete, before the columns are shared.
  void Index();
  // Hash slots of Index: a position + 1, 0 for empty; none until Index runs.
  std::vector<uint32_t> slots;
  // The positions of a fixed list of names, found once for a reader that takes
  // many rows' values by the names of that list (Row::Listed): `listed[k]` the
  // position Find gives the list's k-th name, -1 when it gives none. `list`
  // identifies the list; call once `names` is complete, before sharing.
  void Resolve(const void* list_id, std::span<const std::string_view> list);
  const void* list = nullptr;
  std::vector<int32_t> listed;
};

// One result row. Reading a column that is not there gives a NULL value.
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const Columns> cols, std::vector<Value> values)
      : cols_(std::move(cols)), values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  const Value& operator[](size_t i) const;
  const Value& operator[](std::string_view name) const;
  // The value under `name`, the k-th name of the list `list_id`: by its
  // position when the columns were resolved for that list, else by the name.
  const Value& Listed(const void* list_id, size_t k, std::string_view name) const {
    if (cols_ && cols_->list == list_id) {
      const int32_t at = cols_->listed[k];
      return at < 0 ? (*this)[values_.size()] : values_[static_cast<size_t>(at)];
    }
    return (*this)[name];
  }
  bool Has(std::string_view name) const;
  const std::vector<Value>& Values() const { return values_; }
  // Hands the values over (for their memory to be reused), leaving the row empty.
  std::vector<Value> TakeValues() { return std::move(values_); }
  const std::vector<std::string>& ColumnNames() const;

 private:
  std::shared_ptr<const Columns> cols_;
  std::vector<Value> values_;
};

struct Rows {
  std::shared_ptr<const Columns> columns;
  std::vector<Row> rows;

  const std::vector<std::string>& ColumnNames() const;
  bool empty() const { return rows.empty(); }
  size_t size() const { return rows.size(); }
  auto begin() const { return rows.begin(); }
  auto end() const { return rows.end(); }
};

struct ExecResult {
  uint64_t affected = 0;
  uint64_t last_insert_id = 0;
};

// Where and how to connect.
// The start of every failure of a connection lost or never made ("koneksi
// database terputus: server database 127.0.0.1:3306 tidak menjawab; …").
inline constexpr std::string_view kMsgConnectionLost = "koneksi database terputus: ";

struct ConnectOptions {
  std::string host;
  int port = 3306;
  std::string user;
  std::string password;
  std::string database;  // may be empty: no default database
  std::string unix_socket;
  std::chrono::seconds connect_timeout{3};
  int max_open = 50;
  int max_idle = 10;
  std::chrono::seconds max_lifetime{300};
  std::chrono::seconds max_idle_time{120};
};

class Conn;
class Tx;

// Statement operations shared by a database handle, a held connection and a
// transaction. `?` marks a bound value (outside quotes and comments).
class Executor {
 public:
  virtual ~Executor() = default;

  virtual Result<ExecResult> ExecV(std::string_view sql, const std::vector<Param>& args) = 0;
  virtual Result<Rows> QueryV(std::string_view sql, const std::vector<Param>& args) = 0;
  // Streams rows one by one without holding the result in memory; `each` returns
  // false to stop early (not an error).
  virtual Status QueryEachV(std::string_view sql, const std::vector<Param>& args,
                            const std::function<bool(const Row&)>& each) = 0;

  // Inserts rows of one width: `head` is "INSERT INTO t (a,b) VALUES " and
  // each row binds one value per column. Here as one statement text of all
  // rows; a connection to a MariaDB server sends them in binary instead (see
  // Conn::InsertRows).
  virtual Result<ExecResult> InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows);

  template <class... A>
  Result<ExecResult> Exec(std::string_view sql, const A&... args) {
    return ExecV(sql, std::vector<Param>{Param(args)...});
  }
  template <class... A>
  Result<Rows> Query(std::string_view sql, const A&... args) {
    return QueryV(sql, std::vector<Param>{Param(args)...});
  }
  // The first row, or nullopt when there is none.
  template <class... A>
  Result<std::optional<Row>> QueryRow(std::string_view sql, const A&... args) {
    return QueryRowV(sql, std::vector<Param>{Param(args)...});
  }
  Result<std::optional<Row>> QueryRowV(std::string_view sql, const std::vector<Param>& args);
  template <class... A>
  Status QueryEach(std::string_view sql, const std::function<bool(const Row&)>& each, const A&... args) {
    return QueryEachV(sql, std::vector<Param>{Param(args)...}, each);
  }
};

class Pool;

// The statements of one job, whichever threads run them. A thread carries a
// watch while a WatchScope lives on it; every statement it runs meanwhile is
// known to the watch. Cancel kills the running ones (KILL QUERY from a
// connection of its own) and makes every later one fail at once with
// "context canceled", so a stopped job neither waits on a lock nor writes on.
class StatementWatch {
 public:
  void Cancel();
  bool Cancelled() const;

  // For the statement runner: registers a running statement (false, nothing
  // registered, once cancelled) and removes it when it ends.
  bool Enter(const std::shared_ptr<Pool>& pool, unsigned long thread_id, uint64_t* ticket);
  void Leave(uint64_t ticket);

  // Failed statements of the watch's threads, outside an ExpectFailures scope:
  // the job runner ends a job that had any "error", whatever its body made of
  // them, so a failure can never be passed over unnoticed.
  void RecordFailure(const Error& err);
  int64_t Failures() const;
  std::optional<Error> FirstFailure() const;

 private:
  struct Running {
    std::weak_ptr<Pool> pool;
    unsigned long thread_id;
  };
  mutable std::mutex mu_;
  bool cancelled_ = false;
  uint64_t next_ = 0;
  std::map<uint64_t, Running> running_;
  int64_t failures_ = 0;
  std::optional<Error> first_failure_;
};

// While one lives on a thread, failed statements are not counted by its watch:
// only for statements whose failure the caller handles on purpose (a probe, an
// optional index), never for data a job writes or reads.
class ExpectFailures {
 public:
  ExpectFailures();
  ~ExpectFailures();
  ExpectFailures(const ExpectFailures&) = delete;
  ExpectFailures& operator=(const ExpectFailures&) = delete;
};

// Puts a watch on the calling thread until destroyed (null: none).
class WatchScope {
 public:
  explicit WatchScope(std::shared_ptr<StatementWatch> watch);
  ~WatchScope();
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;
  const std::shared_ptr<StatementWatch>& watch() const { return watch_; }

 private:
  std::shared_ptr<StatementWatch> watch_;
  const WatchScope* prev_;
};

// The watch of the calling thread, or null.
std::shared_ptr<StatementWatch> CurrentWatch();

// A thread whose statements are the calling thread's: `fn` runs under its
// watch (a job's), so their failures count and a stop reaches them. The one way
// a job starts a thread; its pool form and the rest are in watched_threads.h.
template <class F>
std::jthread WatchedThread(F fn) {
  return std::jthread([watch = CurrentWatch(), fn = std::move(fn)]() mutable {
    WatchScope scope(watch);
    fn();
  });
}

// A pooled handle on one database, safe for use by many threads. Shared by its
// holders (std::shared_ptr); the last holder closes its connections, so a
// reconnect never closes a handle under a running job.
class DB : public Executor, public std::enable_shared_from_this<DB> {
 public:
  // Opens the pool and proves it with a ping. Never logs; the error carries the
  // client's text and no password.
  static Result<std::shared_ptr<DB>> Open(const ConnectOptions& opts);
  // Open, after a ping on a connection of its own that gives up as PingWithin
  // does: a server that accepts and never answers fails within about twice
  // `limit` instead of holding the caller.
  static Result<std::shared_ptr<DB>> OpenWithin(const ConnectOptions& opts, std::chrono::seconds limit);
  ~DB() override;

  Result<ExecResult> ExecV(std::string_view sql, const std::vector<Param>& args) override;
  Result<Rows> QueryV(std::string_view sql, const std::vector<Param>& args) override;
  Status QueryEachV(std::string_view sql, const std::vector<Param>& args,
                    const std::function<bool(const Row&)>& each) override;
  Result<ExecResult> InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) override;

  // A connection held for a sequence of statements (session variables, locks).
  Result<std::unique_ptr<Conn>> Acquire();
  // Starts a transaction on a held connection; rolled back unless committed.
  Result<std::unique_ptr<Tx>> Begin();

  Status Ping();
  // Ping on a connection of its own whose connect, reads and writes each give
  // up after `limit` (whole seconds, at least one): a server that accepts and
  // never answers (stopped, hung) fails within about twice the limit instead
  // of holding the caller. The pool is not touched.
  Status PingWithin(std::chrono::seconds limit);
  // Closes the idle connections and refuses new work ("sql: database is closed").
  void Close();
  bool IsClosed() const;

  // The default database of this handle (may be empty).
  const std::string& Name() const;
  const ConnectOptions& Options() const;

  // Statement text with the values bound, as it would be sent (for tests and logs
  // of statements that carry no secret).
  std::string Bind(std::string_view sql, const std::vector<Param>& args);

  explicit DB(std::shared_ptr<Pool> pool);

 private:
  std::shared_ptr<Pool> pool_;
};

using Handle = std::shared_ptr<DB>;

// One connection taken from a pool for the holder's exclusive use; returned to
// the pool when destroyed.
class Conn : public Executor {
 public:
  ~Conn() override;
  Result<ExecResult> ExecV(std::string_view sql, const std::vector<Param>& args) override;
  Result<Rows> QueryV(std::string_view sql, const std::vector<Param>& args) override;
  Status QueryEachV(std::string_view sql, const std::vector<Param>& args,
                    const std::function<bool(const Row&)>& each) override;
  // On a MariaDB server: one prepared single-row statement executed for the
  // whole array of rows at once (bulk execution), so the server parses no value
  // text, about a third cheaper for wide rows. Every value but NULL is bound as
  // the text the statement text would carry, so the stored values are the same;
  // only the ids an AUTO_INCREMENT column hands out may leave gaps (the server
  // reserves them in blocks), so rows numbered densely carry their ids.
  Result<ExecResult> InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) override;

  struct Impl;
  explicit Conn(std::unique_ptr<Impl> impl);

 private:
  friend class Tx;
  friend class PreparedInserts;
  std::unique_ptr<Impl> impl_;
};

// A row of a bulk insert: `lead`, then the values `rest` points to.
struct LedRow {
  Param lead;
  const std::vector<Param>* rest = nullptr;
};

// Inserts as Conn::InsertRows on one held connection, each head's single-row
// statement prepared at its first bulk insert and executed again for every
// later batch of that head, whatever its number of rows: a writer of many
// batches pays one prepare per table instead of one per batch. Batches that
// cannot go in binary go as statement text, as Conn::InsertRows sends them.
// The statements are closed when it is destroyed; the connection must outlive
// it. One thread at a time.
class PreparedInserts {
 public:
  explicit PreparedInserts(Conn& conn);
  ~PreparedInserts();
  PreparedInserts(const PreparedInserts&) = delete;
  PreparedInserts& operator=(const PreparedInserts&) = delete;

  Result<ExecResult> InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows);
  // As above, each row's values in `group` ("?,NULLIF(?, ''),?") and the
  // statement ending in `tail` (" ON DUPLICATE KEY UPDATE …", may be empty):
  // the rows take effect one after the other, as in one multi-row statement.
  Result<ExecResult> InsertRows(std::string_view head, std::string_view group, std::string_view tail,
                                const std::vector<std::vector<Param>>& rows);
  // As above, each row bound as its `lead` followed by the values `rest`
  // points to, where they lie (a numbered record, without a copy behind its number).
  Result<ExecResult> InsertRows(std::string_view head, std::string_view group, std::string_view tail,
                                const std::vector<LedRow>& rows);

  struct Statements;

 private:
  template <class At>
  Result<ExecResult> insertRows(std::string_view head, std::string_view group, std::string_view tail, size_t count,
                                size_t width, const At& at);
  Conn& conn_;
  std::unique_ptr<Statements> stmts_;
};

// A transaction on one held connection. Destroyed without Commit, it rolls back.
class Tx : public Executor {
 public:
  explicit Tx(std::unique_ptr<Conn> conn);
  ~Tx() override;
  Result<ExecResult> ExecV(std::string_view sql, const std::vector<Param>& args) override;
  Result<Rows> QueryV(std::string_view sql, const std::vector<Param>& args) override;
  Status QueryEachV(std::string_view sql, const std::vector<Param>& args,
                    const std::function<bool(const Row&)>& each) override;
  Result<ExecResult> InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) override;
  Status Commit();
  Status Rollback();

 private:
  std::unique_ptr<Conn> conn_;
  bool done_ = false;
};

// The statement text with every ? outside quotes and comments replaced by its
// escaped value. Sets err when the count of values does not match.
std::string BindStatement(std::string_view sql, const std::vector<Param>& args, Status* err);
// "<head>(?,…),(?,…)": `rows` groups of `width` placeholders.
std::string MultiRowStatement(std::string_view head, size_t width, size_t rows);
// "?, ?, ?": `n` placeholders for an IN list or a VALUES group ("" for none).
std::string Placeholders(size_t n);

// Writes `name` as a backtick-quoted identifier (backticks inside doubled).
// Only for names already checked against the rules of where they come from.
std::string Quote(std::string_view name);
// "SET STATEMENT <setting> FOR " inside a comment only MariaDB runs, to put
// before a statement: MySQL has no SET STATEMENT and reads it as a comment, so
// there the statement runs without the setting instead of failing.
std::string OnMariaDBSetting(std::string_view setting);
// `db`.`table`, the table as the catalogue spells it in a core database (table_names.h).
std::string Qualified(std::string_view db, std::string_view table);

}  // namespace tarvik::database
