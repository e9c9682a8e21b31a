#include "pkg/database/database.h"
#include "pkg/database/table_names.h"

#include <mysql.h>
#include <mysqld_error.h>
#include <errmsg.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "pkg/errors/format.h"
#include "pkg/osx/socket.h"
#include "pkg/text/text.h"

namespace tarvik::database {

using Clock = std::chrono::steady_clock;

namespace {

std::once_flag g_libInit;

void EnsureLibrary() {
  std::call_once(g_libInit, [] { mysql_library_init(0, nullptr, nullptr); });
}

// The client library's English text, said as the bank's staff read it, for the
// failures a connection meets; nullopt for any other.
std::optional<std::string> ConnectionText(unsigned code, const std::string& where) {
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      return fmt::Sprintf("server database %s tidak menjawab; periksa host dan port, dan bahwa MariaDB/MySQL berjalan",
                          where);
    case CR_UNKNOWN_HOST:
      return fmt::Sprintf("nama host database %s tidak dikenal", where);
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
      return fmt::Sprintf("server database %s berhenti menjawab", where);
    case ER_ACCESS_DENIED_ERROR:
      return fmt::Sprintf("server database %s menolak nama pengguna atau kata sandinya", where);
    case ER_DBACCESS_DENIED_ERROR:
      return fmt::Sprintf("pengguna database tidak berhak membuka database ini di %s", where);
    case ER_BAD_DB_ERROR:
      return fmt::Sprintf("database yang dituju tidak ada di server %s", where);
    default:
      return std::nullopt;
  }
}

// `m`'s host and port as the staff set them ("127.0.0.1:3306").
std::string ServerOf(MYSQL* m) {
  const char* host = m->host ? m->host : "";
  return m->port ? fmt::Sprintf("%s:%d", host, m->port) : std::string(host);
}

Error ClientError(MYSQL* m) {
  unsigned code = mysql_errno(m);
  const char* state = mysql_sqlstate(m);
  // Said as such, so that a page shows a lost database rather than whatever its
  // lookup would have concluded.
  if (code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_SERVER_GONE_ERROR ||
      code == CR_SERVER_LOST || code == CR_UNKNOWN_HOST)
    return Error(std::string(kMsgConnectionLost) + *ConnectionText(code, ServerOf(m))).WithServerCode(code);
  if (code >= 2000 && code < 3000) return Error(mysql_error(m)).WithServerCode(code);
  return Error(fmt::Sprintf("Error %d (%s): %s", code, state ? state : "HY000", mysql_error(m))).WithServerCode(code);
}

bool IsConnectionLost(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR;
}

// The escape of a character the statement text cannot hold as it is; null for any other.
const char* EscapeOf(char c) {
  switch (c) {
    case '\0':
      return "\\0";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    case '\'':
      return "\\'";
    case '"':
      return "\\\"";
    case '\x1a':
      return "\\Z";
    default:
      return nullptr;
  }
}

void AppendEscaped(std::string& out, const std::string& s) {
  out += '\'';
  // Runs between escapes are copied whole: bulk writes bind megabytes of text.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* esc = EscapeOf(s[i]);
    if (!esc) continue;
    out.append(s, run, i - run);
    out += esc;
    run = i + 1;
  }
  out.append(s, run, std::string::npos);
  out += '\'';
}

void AppendParam(std::string& out, const Param& p) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "NULL";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "1" : "0";
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(x)) {
            out += "NULL";
          } else {
            char buf[40];
            // A whole number below 10^17 prints as its digits under "%.17g" too;
            // bulk writes bind mostly such numbers, and printf is slow.
            if (std::abs(x) < 1e17 && x == std::trunc(x) && !(x == 0 && std::signbit(x))) {
              out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x)).ptr);
            } else {
              std::snprintf(buf, sizeof buf, "%.17g", x);
              out += buf;
            }
          }
        } else {
          AppendEscaped(out, x);
        }
      },
      p.v);
}

Value::Type TypeOf(const MYSQL_FIELD& f) {
  bool isUnsigned = f.flags & UNSIGNED_FLAG;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return isUnsigned ? Value::Type::Uint : Value::Type::Int;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Value::Type::Double;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return Value::Type::Decimal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return Value::Type::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return Value::Type::DateTime;
    case MYSQL_TYPE_TIME:
      return Value::Type::Time;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
      return Value::Type::Bytes;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return f.charsetnr == 63 ? Value::Type::Bytes : Value::Type::Text;
    default:
      return Value::Type::Text;
  }
}

std::shared_ptr<const Columns> ColumnsOf(MYSQL_RES* res, std::vector<Value::Type>& types) {
  auto cols = std::make_shared<Columns>();
  unsigned n = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  for (unsigned i = 0; i < n; ++i) {
    cols->names.emplace_back(fields[i].name, fields[i].name_length);
    types.push_back(TypeOf(fields[i]));
  }
  cols->Index();
  return cols;
}

Row MakeRow(const std::shared_ptr<const Columns>& cols, const std::vector<Value::Type>& types, MYSQL_ROW r,
            unsigned long* lengths) {
  std::vector<Value> vals;
  vals.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    if (r[i] == nullptr) {
      vals.emplace_back();
    } else {
      vals.push_back(Value::Of(types[i], std::string(r[i], lengths[i])));
    }
  }
  return Row(cols, std::move(vals));
}

const Value& NullValue() {
  static const Value v;
  return v;
}

}  // namespace

std::string BindStatement(std::string_view sql, const std::vector<Param>& args, Status* err) {
  std::string out;
  // Sized once for the values' text: a bulk insert's statement grows to
  // megabytes, and each doubling on the way is fresh memory to fault in.
  size_t size = sql.size();
  for (const auto& a : args) {
    const auto* text = std::get_if<std::string>(&a.v);
    size += text ? text->size() + 3 : 8;
  }
  out.reserve(size);
  size_t next = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Copy the quoted run whole; a backslash escapes inside ' and ".
      size_t j = i + 1;
      while (j < sql.size() && sql[j] != c) {
        if (sql[j] == '\\' && c != '`') ++j;
        ++j;
      }
      out.append(sql.substr(i, std::min(j, sql.size() - 1) - i + 1));
      i = j;
      continue;
    }
    if ((c == '-' && i + 2 < sql.size() && sql[i + 1] == '-' && std::isspace(static_cast<unsigned char>(sql[i + 2]))) ||
        c == '#') {
      size_t j = sql.find('\n', i);
      if (j == std::string_view::npos) j = sql.size() - 1;
      out.append(sql.substr(i, j - i + 1));
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string_view::npos ? sql.size() - 1 : j + 1;
      out.append(sql.substr(i, j - i + 1));
      i = j;
      continue;
    }
    if (c == '?') {
      if (next >= args.size()) {
        if (err) *err = Fail("sql: too few arguments for the statement's placeholders");
        return {};
      }
      AppendParam(out, args[next++]);
      continue;
    }
    out += c;
  }
  if (next != args.size() && err) *err = Fail(fmt::Sprintf("sql: expected %d arguments, got %d", next, args.size()));
  return out;
}

std::string MultiRowStatement(std::string_view head, size_t width, size_t rows) {
  std::string group = "(";
  for (size_t i = 0; i < width; ++i) group += i ? ",?" : "?";
  group += ')';
  std::string sql(head);
  sql.reserve(head.size() + rows * (group.size() + 1));
  for (size_t r = 0; r < rows; ++r) {
    if (r) sql += ',';
    sql += group;
  }
  return sql;
}

std::string Placeholders(size_t n) {
  std::string marks;
  marks.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
  return marks;
}

Result<ExecResult> Executor::InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) {
  if (rows.empty()) return ExecResult{};
  std::vector<Param> args;
  args.reserve(rows.size() * rows.front().size());
  for (const auto& row : rows) args.insert(args.end(), row.begin(), row.end());
  return ExecV(MultiRowStatement(head, rows.front().size(), rows.size()), args);
}

// ---- Pool ----

namespace {

// A ping that gives up after `limit`. The pool's connections have no read
// timeout (a statement may run for minutes), and the client library waits on
// their socket for good: a watchdog shuts the socket down when the reply is
// late, which ends the wait and the connection with it.
bool PingBounded(MYSQL* m, std::chrono::milliseconds limit) {
  const auto socket = static_cast<std::intptr_t>(mysql_get_socket(m));
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, cut = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      cut = true;
      osx::ShutdownSocket(socket);
    }
  });
  const bool alive = mysql_ping(m) == 0;
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  return alive && !cut;
}

}  // namespace

struct PooledConn {
  MYSQL* m = nullptr;
  Clock::time_point created;
  Clock::time_point lastUsed;
};

class Pool {
 public:
  explicit Pool(ConnectOptions o) : opts(std::move(o)) {}
  ~Pool() {
    for (auto& c : idle_) mysql_close(c.m);
  }

  // Idle for less than this, a connection is handed out without a ping.
  static constexpr auto kTrustedIdle = std::chrono::milliseconds(500);
  // How long that ping may wait for each send and each reply.
  static constexpr auto kIdlePingLimit = std::chrono::seconds(2);

  Result<PooledConn> Get() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return Fail("sql: database is closed");
      while (!idle_.empty()) {
        PooledConn c = idle_.back();
        idle_.pop_back();
        auto now = Clock::now();
        if (now - c.created > opts.max_lifetime || now - c.lastUsed > opts.max_idle_time) {
          mysql_close(c.m);
          --open_;
          continue;
        }
        if (now - c.lastUsed < kTrustedIdle) return c;
        // A connection that sat idle may have died with a server restart or a
        // time-out: proved with a ping before it is handed out, bounded so a
        // stopped or hung server fails the request instead of holding it.
        lock.unlock();
        bool alive = PingBounded(c.m, kIdlePingLimit);
        lock.lock();
        if (alive) return c;
        mysql_close(c.m);
        --open_;
        cv_.notify_one();
      }
      if (open_ < opts.max_open) {
        ++open_;
        lock.unlock();
        auto c = Connect();
        if (!c) {
          lock.lock();
          --open_;
          cv_.notify_one();
        }
        return c;
      }
      cv_.wait(lock);
    }
  }

  void Put(PooledConn c, bool broken) {
    std::lock_guard lock(mu_);
    c.lastUsed = Clock::now();
    if (broken || closed_ || static_cast<int>(idle_.size()) >= opts.max_idle ||
        c.lastUsed - c.created > opts.max_lifetime) {
      mysql_close(c.m);
      --open_;
    } else {
      idle_.push_back(c);
    }
    cv_.notify_one();
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& c : idle_) {
      mysql_close(c.m);
      --open_;
    }
    idle_.clear();
    cv_.notify_all();
  }

  bool Closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // `io_timeout` (seconds, 0 for none) bounds the connect and every read and
  // write: for probes only, as a pooled connection's statements may run long.
  Result<PooledConn> Connect(unsigned io_timeout = 0) {
    EnsureLibrary();
    MYSQL* m = mysql_init(nullptr);
    if (!m) return Fail("mysql_init failed");
    unsigned timeout = static_cast<unsigned>(opts.connect_timeout.count());
    if (io_timeout > 0) {
      timeout = std::min(timeout, io_timeout);
      mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
      mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
    }
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The core-banking schemas and the report statements rely on lenient handling.
    // Run by the client library at every connect and reconnect, the same for
    // every connection of every pool: no user leaves a session setting behind.
    mysql_options(m, MYSQL_INIT_COMMAND, "SET SESSION sql_mode='NO_ENGINE_SUBSTITUTION'");
    unsigned zero = 0;
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &zero);
    const char* sock = opts.unix_socket.empty() ? nullptr : opts.unix_socket.c_str();
    const char* host = opts.host.empty() ? "127.0.0.1" : opts.host.c_str();
    if (!mysql_real_connect(m, host, opts.user.c_str(), opts.password.c_str(),
                            opts.database.empty() ? nullptr : opts.database.c_str(), static_cast<unsigned>(opts.port),
                            sock, CLIENT_MULTI_RESULTS)) {
      // The connection was never made: the address is the one asked for.
      const unsigned code = mysql_errno(m);
      const std::string where = sock ? opts.unix_socket : fmt::Sprintf("%s:%d", host, opts.port);
      Error e = ClientError(m);
      if (code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_UNKNOWN_HOST)
        e = Error(std::string(kMsgConnectionLost) + *ConnectionText(code, where)).WithServerCode(code);
      else if (auto said = ConnectionText(code, where))
        e = Error(*said).WithServerCode(code);
      mysql_close(m);
      return Fail(e);
    }
    auto now = Clock::now();
    return PooledConn{m, now, now};
  }

  ConnectOptions opts;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PooledConn> idle_;
  int open_ = 0;
  bool closed_ = false;
};

// ---- statements on one MYSQL* ----

namespace {

void DrainResults(MYSQL* m) {
  while (mysql_next_result(m) == 0) {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
  }
}

Result<ExecResult> RunExec(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Fail(ClientError(m));
  ExecResult r;
  if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  r.affected = mysql_affected_rows(m);
  if (r.affected == static_cast<uint64_t>(-1)) r.affected = 0;
  r.last_insert_id = mysql_insert_id(m);
  DrainResults(m);
  return r;
}

Result<Rows> RunQuery(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Fail(ClientError(m));
  MYSQL_RES* res = mysql_store_result(m);
  Rows out;
  if (!res) {
    if (mysql_field_count(m) != 0) return Fail(ClientError(m));
    out.columns = std::make_shared<Columns>();
    DrainResults(m);
    return out;
  }
  std::vector<Value::Type> types;
  out.columns = ColumnsOf(res, types);
  out.rows.reserve(mysql_num_rows(res));
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    out.rows.push_back(MakeRow(out.columns, types, r, mysql_fetch_lengths(res)));
  }
  mysql_free_result(res);
  DrainResults(m);
  return out;
}

Status RunEach(MYSQL* m, const std::string& sql, const std::function<bool(const Row&)>& each) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Fail(ClientError(m));
  MYSQL_RES* res = mysql_use_result(m);
  if (!res) {
    if (mysql_field_count(m) != 0) return Fail(ClientError(m));
    DrainResults(m);
    return {};
  }
  std::vector<Value::Type> types;
  auto cols = ColumnsOf(res, types);
  bool stopped = false;
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    if (stopped) continue;  // the rest must still be read off the wire
    if (!each(MakeRow(cols, types, r, mysql_fetch_lengths(res)))) stopped = true;
  }
  Status st;
  if (mysql_errno(m) != 0) st = Fail(ClientError(m));
  mysql_free_result(res);
  DrainResults(m);
  return st;
}

}  // namespace

// ---- Columns, Row, Rows ----

namespace {

// FNV-1a over the name in ASCII lower case, as EqualFold compares.
size_t FoldHash(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

}  // namespace

void Columns::Index() {
  slots.clear();
  // Narrow results are scanned as fast as they are hashed.
  if (names.size() < 16) return;
  size_t cap = 32;
  while (cap < names.size() * 2) cap *= 2;
  slots.assign(cap, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t at = FoldHash(names[i]) & (cap - 1);; at = (at + 1) & (cap - 1)) {
      if (slots[at] == 0) {
        slots[at] = static_cast<uint32_t>(i + 1);
        break;
      }
      // A name that comes twice is found at its first place, as by the scan.
      if (text::EqualFold(names[slots[at] - 1], names[i])) break;
    }
  }
}

std::optional<size_t> Columns::Find(std::string_view name) const {
  if (!slots.empty()) {
    const size_t mask = slots.size() - 1;
    for (size_t at = FoldHash(name) & mask; slots[at] != 0; at = (at + 1) & mask)
      if (text::EqualFold(names[slots[at] - 1], name)) return slots[at] - 1;
    return std::nullopt;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == name.size() && text::EqualFold(names[i], name)) return i;
  }
  return std::nullopt;
}

void Columns::Resolve(const void* list_id, std::span<const std::string_view> names_of_list) {
  list = list_id;
  listed.clear();
  for (std::string_view n : names_of_list) {
    auto at = Find(n);
    listed.push_back(at ? static_cast<int32_t>(*at) : -1);
  }
}

const Value& Row::operator[](size_t i) const { return i < values_.size() ? values_[i] : NullValue(); }

const Value& Row::operator[](std::string_view name) const {
  if (!cols_) return NullValue();
  auto i = cols_->Find(name);
  return i ? values_[*i] : NullValue();
}

bool Row::Has(std::string_view name) const { return cols_ && cols_->Find(name).has_value(); }

const std::vector<std::string>& Row::ColumnNames() const {
  static const std::vector<std::string> none;
  return cols_ ? cols_->names : none;
}

const std::vector<std::string>& Rows::ColumnNames() const {
  static const std::vector<std::string> none;
  return columns ? columns->names : none;
}

Result<std::optional<Row>> Executor::QueryRowV(std::string_view sql, const std::vector<Param>& args) {
  auto rows = QueryV(sql, args);
  if (!rows) return Fail(rows.error());
  if (rows->rows.empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->rows.front()));
}

namespace {

Error StmtError(MYSQL_STMT* st) {
  unsigned code = mysql_stmt_errno(st);
  const char* state = mysql_stmt_sqlstate(st);
  if (code >= 2000 && code < 3000) return Error(mysql_stmt_error(st));
  return Error(fmt::Sprintf("Error %d (%s): %s", code, state ? state : "HY000", mysql_stmt_error(st)));
}

bool BulkCapable(MYSQL* m) {
  unsigned long ext = 0;
  if (mariadb_get_infov(m, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &ext) != 0) return false;
  return ext & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32);
}

// The rows' values as column arrays for bulk execution. A column of integers
// (and NULLs) is bound as integers; any other column as the text the statement
// text would carry. False when that text would not be the same value: a double
// the statement text writes in exponent form is a double literal there, not a
// decimal one.
struct BulkColumns {
  // Kept from one batch to the next by its PreparedInserts: a batch of a
  // thousand rows needs about a megabyte of arrays, which fresh for every
  // batch went back to the system and was faulted in again.
  std::vector<MYSQL_BIND> binds;
  std::vector<std::vector<const char*>> ptrs;
  std::vector<std::vector<unsigned long>> lens;
  std::vector<std::vector<long long>> ints;
  std::vector<std::vector<char>> ind;
  // Values written here (numbers of a text column), one after the other; their
  // pointers are set once the arena has stopped growing.
  std::string arena;
  struct Written {
    size_t c, r, from;
  };
  std::vector<Written> written;

  // `at(r, c)` is the value of row r in column c, of `count` rows of `n` columns.
  template <class At>
  bool Build(size_t count, size_t n, const At& at) {
    binds.assign(n, MYSQL_BIND{});
    if (ptrs.size() < n) {
      ptrs.resize(n);
      lens.resize(n);
      ints.resize(n);
      ind.resize(n);
    }
    arena.clear();
    written.clear();
    for (size_t c = 0; c < n; ++c) {
      ind[c].assign(count, STMT_INDICATOR_NONE);
      bool integers = true, unsigned_ = false;
      for (size_t r = 0; r < count; ++r) {
        const auto& v = at(r, c).v;
        if (std::holds_alternative<std::monostate>(v)) continue;
        if (std::holds_alternative<uint64_t>(v))
          unsigned_ = true;
        else if (!std::holds_alternative<int64_t>(v))
          integers = false;
      }
      if (integers && unsigned_) {
        // Signed and unsigned together: both as text.
        for (size_t r = 0; r < count; ++r)
          if (std::holds_alternative<int64_t>(at(r, c).v)) integers = false;
      }
      MYSQL_BIND& b = binds[c];
      b.u.indicator = ind[c].data();
      if (integers) {
        ints[c].resize(count);
        for (size_t r = 0; r < count; ++r) {
          const auto& v = at(r, c).v;
          if (std::holds_alternative<std::monostate>(v))
            ind[c][r] = STMT_INDICATOR_NULL;
          else if (auto* i = std::get_if<int64_t>(&v))
            ints[c][r] = *i;
          else
            ints[c][r] = static_cast<long long>(std::get<uint64_t>(v));
        }
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.is_unsigned = unsigned_;
        b.buffer = ints[c].data();
        continue;
      }
      ptrs[c].resize(count);
      lens[c].resize(count);
      for (size_t r = 0; r < count; ++r) {
        const auto& v = at(r, c).v;
        if (auto* s = std::get_if<std::string>(&v)) {
          ptrs[c][r] = s->data();
          lens[c][r] = s->size();
          continue;
        }
        const size_t from = arena.size();
        AppendParam(arena, at(r, c));
        const std::string_view t(arena.data() + from, arena.size() - from);
        if (t == "NULL") {
          arena.resize(from);
          ind[c][r] = STMT_INDICATOR_NULL;
          continue;
        }
        if (std::holds_alternative<double>(v) && t.find_first_of("eE") != std::string_view::npos) return false;
        written.push_back({c, r, from});
        lens[c][r] = t.size();
      }
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = ptrs[c].data();
      b.length = lens[c].data();
    }
    for (const auto& w : written) ptrs[w.c][w.r] = arena.data() + w.from;
    return true;
  }
};

}  // namespace

// ---- StatementWatch ----

namespace {
// Only trivially destructible thread-locals: the Windows build's emulated TLS
// may free a thread's storage before a thread-local's destructor runs.
thread_local const WatchScope* t_watch = nullptr;
thread_local int t_expect_failures = 0;
}  // namespace

ExpectFailures::ExpectFailures() { ++t_expect_failures; }
ExpectFailures::~ExpectFailures() { --t_expect_failures; }

void StatementWatch::RecordFailure(const Error& err) {
  std::lock_guard lock(mu_);
  if (failures_++ == 0) first_failure_ = err;
}

int64_t StatementWatch::Failures() const {
  std::lock_guard lock(mu_);
  return failures_;
}

std::optional<Error> StatementWatch::FirstFailure() const {
  std::lock_guard lock(mu_);
  return first_failure_;
}

WatchScope::WatchScope(std::shared_ptr<StatementWatch> watch) : watch_(std::move(watch)), prev_(t_watch) {
  t_watch = this;
}
WatchScope::~WatchScope() { t_watch = prev_; }

std::shared_ptr<StatementWatch> CurrentWatch() { return t_watch ? t_watch->watch() : nullptr; }

bool StatementWatch::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool StatementWatch::Enter(const std::shared_ptr<Pool>& pool, unsigned long thread_id, uint64_t* ticket) {
  std::lock_guard lock(mu_);
  if (cancelled_) return false;
  *ticket = ++next_;
  running_[*ticket] = Running{pool, thread_id};
  return true;
}

void StatementWatch::Leave(uint64_t ticket) {
  std::lock_guard lock(mu_);
  running_.erase(ticket);
}

void StatementWatch::Cancel() {
  // Held while killing: a statement that ends meanwhile waits in Leave, so its
  // connection is not handed to anyone else before the kill has gone out.
  std::lock_guard lock(mu_);
  if (cancelled_) return;
  cancelled_ = true;
  std::map<Pool*, std::optional<PooledConn>> killers;
  for (const auto& [ticket, r] : running_) {
    auto pool = r.pool.lock();
    if (!pool) continue;
    auto& killer = killers[pool.get()];
    if (!killer) {
      auto c = pool->Connect();
      if (!c) continue;
      killer = *c;
    }
    const std::string sql = "KILL QUERY " + std::to_string(r.thread_id);
    // A kill that fails lets that statement run to its end; the watch is cancelled, so nothing after it starts.
    (void)mysql_real_query(killer->m, sql.data(), sql.size());
  }
  for (auto& [pool, c] : killers) {
    if (c) mysql_close(c->m);
  }
}

// ---- Conn ----

struct Conn::Impl {
  std::shared_ptr<Pool> pool;
  PooledConn c;
  bool broken = false;

  template <class F>
  auto Run(std::string_view sql, const std::vector<Param>& args, F&& f) -> decltype(f(c.m, std::string())) {
    Status st;
    std::string bound = BindStatement(sql, args, &st);
    if (!st) return Fail(st.error());
    return Watched([&](bool*) { return f(c.m, bound); });
  }

  // Runs f under the thread's watch; f sets *lost when the connection broke.
  template <class F>
  auto Watched(F&& f) -> decltype(f(nullptr)) {
    StatementWatch* watch = t_watch ? t_watch->watch().get() : nullptr;
    uint64_t ticket = 0;
    if (watch && !watch->Enter(pool, mysql_thread_id(c.m), &ticket))
      return Fail(Error("context canceled", ErrorKind::Cancelled));
    bool lost = false;
    auto r = f(&lost);
    // Left before the connection can go back to the pool, so a kill never
    // reaches a statement of someone else.
    const unsigned code = r ? 0 : mysql_errno(c.m);
    if (watch) {
      watch->Leave(ticket);
      // A statement killed or cut off answered nothing, probe or not: taking
      // its fallback would pass a guess for the bank's data.
      const bool cut_short =
          lost || code == ER_QUERY_INTERRUPTED || code == ER_CONNECTION_KILLED || IsConnectionLost(code);
      if (!r && (t_expect_failures == 0 || cut_short)) watch->RecordFailure(r.error());
    }
    if (!r && (lost || IsConnectionLost(code))) broken = true;
    return r;
  }
};

Conn::Conn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Conn::~Conn() {
  if (impl_) impl_->pool->Put(impl_->c, impl_->broken);
}
Result<ExecResult> Conn::ExecV(std::string_view sql, const std::vector<Param>& args) {
  return impl_->Run(sql, args, RunExec);
}
Result<Rows> Conn::QueryV(std::string_view sql, const std::vector<Param>& args) {
  return impl_->Run(sql, args, RunQuery);
}
Status Conn::QueryEachV(std::string_view sql, const std::vector<Param>& args,
                        const std::function<bool(const Row&)>& each) {
  return impl_->Run(sql, args, [&](MYSQL* m, const std::string& s) { return RunEach(m, s, each); });
}

Result<ExecResult> Conn::InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) {
  PreparedInserts once(*this);
  return once.InsertRows(head, rows);
}

// ---- PreparedInserts ----

struct PreparedInserts::Statements {
  struct Prepared {
    MYSQL_STMT* st = nullptr;
    size_t width = 0;
  };
  std::map<std::string, Prepared, std::less<>> by_head;
  BulkColumns bulk;
};

PreparedInserts::PreparedInserts(Conn& conn) : conn_(conn), stmts_(std::make_unique<Statements>()) {}

PreparedInserts::~PreparedInserts() {
  for (auto& [head, p] : stmts_->by_head) mysql_stmt_close(p.st);
}

Result<ExecResult> PreparedInserts::InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) {
  if (rows.empty()) return ExecResult{};
  return InsertRows(head, Placeholders(rows.front().size()), "", rows);
}

Result<ExecResult> PreparedInserts::InsertRows(std::string_view head, std::string_view group, std::string_view tail,
                                               const std::vector<std::vector<Param>>& rows) {
  if (rows.empty()) return ExecResult{};
  const size_t width = rows.front().size();
  for (const auto& row : rows)
    if (row.size() != width) return Fail("sql: rows of different widths");
  return insertRows(head, group, tail, rows.size(), width,
                    [&](size_t r, size_t c) -> const Param& { return rows[r][c]; });
}

Result<ExecResult> PreparedInserts::InsertRows(std::string_view head, std::string_view group, std::string_view tail,
                                               const std::vector<LedRow>& rows) {
  if (rows.empty()) return ExecResult{};
  for (const auto& row : rows)
    if (!row.rest || row.rest->size() != rows.front().rest->size()) return Fail("sql: rows of different widths");
  return insertRows(head, group, tail, rows.size(), rows.front().rest->size() + 1,
                    [&](size_t r, size_t c) -> const Param& { return c == 0 ? rows[r].lead : (*rows[r].rest)[c - 1]; });
}

template <class At>
Result<ExecResult> PreparedInserts::insertRows(std::string_view head, std::string_view group, std::string_view tail,
                                               size_t count, size_t width, const At& at) {
  Conn::Impl& impl = *conn_.impl_;
  std::string sql(head);
  sql.reserve(head.size() + count * (group.size() + 3) + tail.size());
  sql += '(';
  sql += group;
  sql += ')';
  const size_t one_row = sql.size();
  sql += tail;
  BulkColumns& cols = stmts_->bulk;
  if (!BulkCapable(impl.c.m) || width == 0 || !cols.Build(count, width, at)) {
    sql.resize(one_row);
    for (size_t r = 1; r < count; ++r) {
      sql += ",(";
      sql += group;
      sql += ')';
    }
    sql += tail;
    std::vector<Param> args;
    args.reserve(count * width);
    for (size_t r = 0; r < count; ++r)
      for (size_t c = 0; c < width; ++c) args.push_back(at(r, c));
    return conn_.ExecV(sql, args);
  }
  return impl.Watched([&](bool* lost) -> Result<ExecResult> {
    auto it = stmts_->by_head.find(sql);
    if (it != stmts_->by_head.end() && it->second.width != width) {
      mysql_stmt_close(it->second.st);
      stmts_->by_head.erase(it);
      it = stmts_->by_head.end();
    }
    if (it == stmts_->by_head.end()) {
      MYSQL_STMT* st = mysql_stmt_init(impl.c.m);
      if (!st) return Fail(ClientError(impl.c.m));
      if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
        Error e = StmtError(st);
        *lost = IsConnectionLost(mysql_stmt_errno(st));
        mysql_stmt_close(st);
        return Fail(e);
      }
      // Binding fewer values than the statement has marks would read past them.
      if (const unsigned long marks = mysql_stmt_param_count(st); marks != width) {
        mysql_stmt_close(st);
        return Fail(fmt::Sprintf("sql: expected %d arguments, got %d", marks, width));
      }
      it = stmts_->by_head.emplace(sql, Statements::Prepared{st, width}).first;
    }
    MYSQL_STMT* st = it->second.st;
    unsigned int n = static_cast<unsigned int>(count);
    if (mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_SIZE, &n) != 0 || mysql_stmt_bind_param(st, cols.binds.data()) ||
        mysql_stmt_execute(st) != 0) {
      Error e = StmtError(st);
      *lost = IsConnectionLost(mysql_stmt_errno(st));
      // A statement that failed is prepared afresh by the next batch.
      mysql_stmt_close(st);
      stmts_->by_head.erase(it);
      return Fail(e);
    }
    return ExecResult{mysql_stmt_affected_rows(st), mysql_stmt_insert_id(st)};
  });
}

// ---- Tx ----

Tx::Tx(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
Tx::~Tx() {
  // A failed rollback marks the connection broken, so it is closed, never pooled with the transaction open.
  if (!done_) (void)Rollback();
}
Result<ExecResult> Tx::ExecV(std::string_view sql, const std::vector<Param>& args) { return conn_->ExecV(sql, args); }
Result<ExecResult> Tx::InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) {
  return conn_->InsertRows(head, rows);
}
Result<Rows> Tx::QueryV(std::string_view sql, const std::vector<Param>& args) { return conn_->QueryV(sql, args); }
Status Tx::QueryEachV(std::string_view sql, const std::vector<Param>& args,
                      const std::function<bool(const Row&)>& each) {
  return conn_->QueryEachV(sql, args, each);
}
Status Tx::Commit() {
  if (done_) return Fail("sql: transaction has already been committed or rolled back");
  done_ = true;
  auto r = conn_->Exec("COMMIT");
  if (!r) return Fail(r.error());
  return {};
}
Status Tx::Rollback() {
  if (done_) return Fail("sql: transaction has already been committed or rolled back");
  done_ = true;
  auto r = conn_->Exec("ROLLBACK");
  if (!r) {
    conn_->impl_->broken = true;  // never hand out a connection with an open transaction
    return Fail(r.error());
  }
  return {};
}

// ---- DB ----

DB::DB(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
DB::~DB() { pool_->Close(); }

Result<std::shared_ptr<DB>> DB::Open(const ConnectOptions& opts) {
  auto pool = std::make_shared<Pool>(opts);
  auto db = std::make_shared<DB>(pool);
  if (auto p = db->Ping(); !p) return Fail(p.error());
  return db;
}

Result<std::shared_ptr<DB>> DB::OpenWithin(const ConnectOptions& opts, std::chrono::seconds limit) {
  auto db = std::make_shared<DB>(std::make_shared<Pool>(opts));
  if (auto p = db->PingWithin(limit); !p) return Fail(p.error());
  if (auto p = db->Ping(); !p) return Fail(p.error());
  return db;
}

Status DB::Ping() {
  auto c = pool_->Get();
  if (!c) return Fail(c.error());
  bool ok = mysql_ping(c->m) == 0;
  Error e = ok ? Error() : ClientError(c->m);
  pool_->Put(*c, !ok);
  if (!ok) return Fail(e);
  return {};
}

Status DB::PingWithin(std::chrono::seconds limit) {
  if (pool_->Closed()) return Fail("sql: database is closed");
  auto c = pool_->Connect(static_cast<unsigned>(std::max<int64_t>(1, limit.count())));
  if (!c) return Fail(c.error());
  bool ok = mysql_ping(c->m) == 0;
  Error e = ok ? Error() : ClientError(c->m);
  mysql_close(c->m);
  if (!ok) return Fail(e);
  return {};
}

void DB::Close() { pool_->Close(); }
bool DB::IsClosed() const { return pool_->Closed(); }
const std::string& DB::Name() const { return pool_->opts.database; }
const ConnectOptions& DB::Options() const { return pool_->opts; }

std::string DB::Bind(std::string_view sql, const std::vector<Param>& args) { return BindStatement(sql, args, nullptr); }

Result<std::unique_ptr<Conn>> DB::Acquire() {
  auto c = pool_->Get();
  if (!c) return Fail(c.error());
  auto impl = std::make_unique<Conn::Impl>();
  impl->pool = pool_;
  impl->c = *c;
  return std::make_unique<Conn>(std::move(impl));
}

Result<std::unique_ptr<Tx>> DB::Begin() {
  auto conn = Acquire();
  if (!conn) return Fail(conn.error());
  if (auto r = (*conn)->Exec("START TRANSACTION"); !r) return Fail(r.error());
  return std::make_unique<Tx>(std::move(*conn));
}

Result<ExecResult> DB::ExecV(std::string_view sql, const std::vector<Param>& args) {
  auto c = Acquire();
  if (!c) return Fail(c.error());
  return (*c)->ExecV(sql, args);
}

Result<ExecResult> DB::InsertRows(std::string_view head, const std::vector<std::vector<Param>>& rows) {
  if (rows.empty()) return ExecResult{};
  auto c = Acquire();
  if (!c) return Fail(c.error());
  return (*c)->InsertRows(head, rows);
}

Result<Rows> DB::QueryV(std::string_view sql, const std::vector<Param>& args) {
  auto c = Acquire();
  if (!c) return Fail(c.error());
  return (*c)->QueryV(sql, args);
}

Status DB::QueryEachV(std::string_view sql, const std::vector<Param>& args,
                      const std::function<bool(const Row&)>& each) {
  auto c = Acquire();
  if (!c) return Fail(c.error());
  return (*c)->QueryEachV(sql, args, each);
}

std::string Quote(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

std::string OnMariaDBSetting(std::string_view setting) {
  return "/*M!SET STATEMENT " + std::string(setting) + " FOR */ ";
}

std::string Qualified(std::string_view db, std::string_view table) {
  return Quote(db) + "." + Quote(TableName(db, table));
}

}  // namespace tarvik::database
