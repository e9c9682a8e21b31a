/*
 * Keeps report holds as named locks on the registered main database server. TakeDatabaseHold asks
 * CurrentHoldServer where to lock, opens or reuses a HoldConnection and returns a DatabaseHold
 * that gives the lock back when it is released. The registered source and its counter are
 * process-wide and guarded by one mutex. The lock belongs to a database session, so a hold must
 * keep its connection for as long as it lives.
 */
#include "internal/service/report/database_hold.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "pkg/text/text.h"

namespace tarvik::service::report {

class HoldConnection {
 public:
  // Takes over an open handle, which must not be null since the destructor closes it without a
  // test.
  explicit HoldConnection(database::Handle db) : db_(std::move(db)) {}
  ~HoldConnection() { db_->Close(); }
  database::DB& Db() { return *db_; }

 private:
  database::Handle db_;
};

namespace {

std::mutex& ServerMu() {
  static std::mutex mu;
  return mu;
}
// The registered source; the latest registration wins.
std::function<HoldServer()>& Server() {
  static std::function<HoldServer()> server;
  return server;
}
uint64_t& Registration() {
  static uint64_t n = 0;
  return n;
}

// FNV-1a: a mark of the name every build computes alike, not a secret.
std::string Mark(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  // The unsigned cast keeps bytes above 127 from being sign-extended, so the mark does not depend
  // on how a platform treats char. It always has 16 hex digits.
  for (char ch : s) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(h >> shift) & 0xF];
  return out;
}

}  // namespace

std::shared_ptr<void> UseHoldServer(std::function<HoldServer()> server) {
  std::lock_guard lock(ServerMu());
  Server() = std::move(server);
  const uint64_t mine = ++Registration();
  // The pointer is null but its deleter still runs when the last copy goes. Test the token's
  // lifetime, not its value: it converts to false.
  return std::shared_ptr<void>(nullptr, [mine](void*) {
    std::lock_guard lock(ServerMu());
    // A token replaced by a later registration clears nothing. Dropping the latest one leaves no
    // source; the earlier one does not come back.
    if (Registration() == mine) Server() = nullptr;
  });
}

HoldServer CurrentHoldServer() {
  std::lock_guard lock(ServerMu());
  // The source runs with the mutex held, so it must not call UseHoldServer or CurrentHoldServer
  // itself.
  return Server() ? Server()() : HoldServer{};
}

std::string HoldLockName(std::string_view main, std::string_view module, std::string_view report) {
  // Any letter case: the server may read a report's tables in any.
  return "tarvik_hold_" + Mark(text::ToLower(main)) + "_" +
         Mark(text::ToLower(std::string(module) + "\n" + std::string(report)));
}

DatabaseHold& DatabaseHold::operator=(DatabaseHold&& o) noexcept {
  if (this != &o) {
    // The lock held so far goes back before the new one moves in; the moved-from hold has no
    // connection left and releases nothing.
    Release();
    conn_ = std::move(o.conn_);
    name_ = std::move(o.name_);
  }
  return *this;
}

DatabaseHold::~DatabaseHold() { Release(); }

void DatabaseHold::Release() {
  if (!conn_) return;
  {
    // A connection lost has released the lock already; on any other failure the
    // lock still goes with the connection, the hold's own, closed with its last holder.
    database::ExpectFailures gone;
    (void)conn_->Db().QueryRow("SELECT RELEASE_LOCK(?)", name_);
  }
  conn_.reset();
}

Result<DatabaseHold> TakeDatabaseHold(std::string_view module, std::string_view report,
                                      std::shared_ptr<HoldConnection>* shared) {
  const HoldServer server = CurrentHoldServer();
  // An empty hold is a success: the caller goes on without a database lock.
  if (!server.db || server.main.empty()) return DatabaseHold();
  std::shared_ptr<HoldConnection> conn = shared ? *shared : nullptr;
  if (!conn) {
    database::ConnectOptions o = server.db->Options();
    o.database.clear();
    // With one connection in the pool, taking and releasing run in the same session; another
    // session could not release the lock.
    o.max_open = 1;
    o.max_idle = 1;
    auto db = database::DB::Open(o);
    if (!db) return Fail("kunci laporan di database tidak dapat diambil: " + db.error().Message());
    conn = std::make_shared<HoldConnection>(std::move(*db));
    // Stored before the lock is asked for, so a refused lock still leaves the connection for the
    // next hold.
    if (shared) *shared = conn;
  }
  const std::string name = HoldLockName(server.main, module, report);
  auto got = conn->Db().QueryRow("SELECT GET_LOCK(?, 0)", name);
  if (!got) return Fail("kunci laporan di database tidak dapat diambil: " + got.error().Message());
  if (!*got || (**got)[0].IsNull()) return Fail("kunci laporan di database tidak dapat diambil");
  // GET_LOCK answers 1 when granted and 0 when another session has it; NULL, an error, was handled
  // above.
  if ((**got)[0].AsInt() != 1) return Fail("dipegang oleh proses lain", ErrorKind::Conflict);
  DatabaseHold hold;
  hold.conn_ = std::move(conn);
  hold.name_ = name;
  return hold;
}

}  // namespace tarvik::service::report
