#include "internal/service/maintenance/process_mark.h"

#include <openssl/rand.h>

#include <mutex>

namespace tarvik::service {

namespace {

constexpr std::string_view kTagPrefix = "proses ";

std::mutex current_mu;
std::shared_ptr<ProcessMark> current;

// The lock's name: a fixed text and hex digits, bound as a value anyway.
std::string LockName(std::string_view hex) { return "tarvik_proses_" + std::string(hex); }

bool IsHex(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

ProcessMark::ProcessMark(database::Handle db, std::unique_ptr<database::Conn> conn, std::string tag)
    : db_(std::move(db)), conn_(std::move(conn)), tag_(std::move(tag)) {}

ProcessMark::~ProcessMark() {
  // Said at once for the ones that look. A failure is harmless: closing the
  // connection just below frees the lock all the same.
  if (conn_) (void)conn_->Exec("DO RELEASE_ALL_LOCKS()");
  conn_.reset();
  if (db_) db_->Close();
}

Result<std::shared_ptr<ProcessMark>> ProcessMark::Take(const database::DB& like) {
  unsigned char raw[8];
  if (RAND_bytes(raw, sizeof raw) != 1) return Fail("sumber acak aman tidak tersedia");
  std::string hex;
  for (unsigned char c : raw) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 0xF];
  }
  database::ConnectOptions o = like.Options();
  o.database.clear();
  o.max_open = 1;
  o.max_idle = 1;
  auto db = database::DB::Open(o);
  if (!db) return Fail(db.error());
  auto conn = (*db)->Acquire();
  if (!conn) return Fail(conn.error());
  // The connection idles for the process's whole life: MariaDB must not end it.
  // It is this mark's own (a pool of one opened above), never handed to anyone else.
  if (auto r = (*conn)->Exec("SET SESSION wait_timeout = 31536000"); !r) return Fail(r.error());
  auto got = (*conn)->QueryRow("SELECT GET_LOCK(?, 0)", LockName(hex));
  if (!got) return Fail(got.error());
  if (!*got || (**got)[0].IsNull() || (**got)[0].AsInt() != 1) return Fail("tanda proses tidak dapat diambil");
  return std::make_shared<ProcessMark>(*db, std::move(*conn), std::string(kTagPrefix) + hex);
}

Result<bool> ProcessMark::Ended(database::Executor& db, std::string_view tag) {
  if (!tag.starts_with(kTagPrefix) || !IsHex(tag.substr(kTagPrefix.size()))) return false;
  auto free = db.QueryRow("SELECT IS_FREE_LOCK(?)", LockName(tag.substr(kTagPrefix.size())));
  if (!free) return Fail(free.error());
  return *free && !(**free)[0].IsNull() && (**free)[0].AsInt() == 1;
}

std::shared_ptr<ProcessMark> ProcessMark::Current() {
  std::lock_guard lock(current_mu);
  return current;
}

void ProcessMark::SetCurrent(std::shared_ptr<ProcessMark> mark) {
  std::lock_guard lock(current_mu);
  current = std::move(mark);
}

}  // namespace tarvik::service
