// Compares a core-banking table with a table of the reporting database: row
// counts and the shared columns. Safe to share; each call takes the pool's main
// connection and the configured name, so it follows a configuration change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::service {

struct CompareSummaryResponse {
  int64_t total_rows_a = 0;
  int64_t total_rows_b = 0;
  std::vector<std::string> common_columns;                  // B's spelling, B's order
  std::optional<std::vector<std::string>> exclude_columns;  // as sent
  std::string key_column;
};

class CompareService {
 public:
  CompareService(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg);

  // Table names are used only after information_schema shows them (bound values);
  // a missing table counts 0 and adds no columns. `id`, `flag_detail` and the
  // excluded names (any case) are left out. An empty key gives "no_rekening".
  // Error: "koneksi database utama tidak aktif".
  Result<CompareSummaryResponse> Compare(const std::string& table_a, const std::string& table_b,
                                         const std::string& key_column,
                                         const std::optional<std::vector<std::string>>& exclude_columns);

 private:
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<config::Manager> cfg_;
};

}  // namespace tarvik::service
