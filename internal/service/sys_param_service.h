// System parameters: rows of sys_mysysid in the system database, read through one
// cache for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::slik {
// The one operation the SLIK module needs: a parameter's value text, empty when
// the key is missing or unreadable. Never fails.
class SysParamGetter {
 public:
  virtual ~SysParamGetter() = default;
  virtual std::string Get(std::string_view key) = 0;
};
}  // namespace tarvik::slik

namespace tarvik::scv {
// The same operation as the SCV module names it.
class SysConfigGetter {
 public:
  virtual ~SysConfigGetter() = default;
  virtual std::string Get(std::string_view key) = 0;
};
}  // namespace tarvik::scv

namespace tarvik::service {

// Safe for concurrent use by every request and job task. The cache has its own
// read-write lock and the service never calls back into a caller, so a caller may
// read parameters while it holds a lock of its own (the balance service does).
//
// The value of a key is the installation's value column (keyvalue<N>, N read from
// the keyvalue of SYS_INDEX_MY_ID) when that holds more than blanks, returned
// untrimmed; otherwise keyvalue; otherwise the empty text. Callers trim.
class SysParamService : public ::tarvik::slik::SysParamGetter, public ::tarvik::scv::SysConfigGetter {
 public:
  SysParamService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool);

  // The value of the trimmed key, from the cache or the system database. A blank
  // key, a key without a row, an unreadable key or a disconnected system database
  // gives the empty text; only keys that have a row are cached.
  std::string GetVal(std::string_view key);
  // GetVal; the operation of SysParamGetter and SysConfigGetter.
  std::string Get(std::string_view key) override;

  // On/off parameters: on when the trimmed value is "YA" in any letter case.
  bool IsYa(std::string_view key);
  // The few parameters that are on unless their trimmed value is "TIDAK" (any case);
  // an unset parameter is on.
  bool IsNotTidak(std::string_view key);

  // Forgets the trimmed key, so that its next read goes to the database.
  void Refresh(std::string_view key);

  // Empties the cache and fills it with every parameter of the table, holding the
  // write lock throughout (reads wait). Fails when the system database is not
  // connected or the read fails; the cache then keeps only what was read.
  Status ClearCache();

 private:
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::string> cache_;
  uint64_t gen_ = 0;  // the databases' generation the cache was filled in
};

}  // namespace tarvik::service
