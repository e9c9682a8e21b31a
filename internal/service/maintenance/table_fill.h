// A table's columns as backup and restore read them, and one table refilled
// from a backup file's rows (NormalizeValueForInsert gives each cell): the part
// both kinds of restore share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

struct Column {
  std::string name;
  std::string type;  // COLUMN_TYPE in lower case
};
// Lower-cased name → column; empty when the table does not exist.
using ColumnMap = std::map<std::string, Column>;

Result<ColumnMap> LoadColumnTypes(database::DB& db, const std::string& schema, const std::string& table);

// One table being refilled: one transaction, multi-row inserts within the
// placeholder and packet limits, and after a failed batch row by row so the
// reply can say how many rows failed.
class TableFill {
 public:
  TableFill(std::string label, std::string target, ColumnMap cols)
      : label_(std::move(label)), target_(std::move(target)), cols_(std::move(cols)) {}

  // Starts on the first row: false (skip the member) when a name of the row is not
  // a column of the target.
  Result<bool> Start(database::DB& db, const nlohmann::json& first, bool empty_first);
  Status Add(const nlohmann::json& row);
  Status Flush();
  // Commits when every row went in; otherwise rolls the whole table back.
  Status Finish();

  size_t Total() const { return total_; }
  // The rows the table holds once Finish has committed.
  int64_t RowsNow() const { return rows_now_; }

 private:
  std::string Failed() const;

  std::string label_, target_;
  ColumnMap cols_;
  std::vector<std::string> names_, types_;
  std::unique_ptr<database::Tx> tx_;
  std::string head_, row_marks_;
  std::vector<database::Param> params_;
  size_t rows_ = 0, bytes_ = 0, total_ = 0, failed_ = 0;
  int64_t rows_now_ = 0;
  std::string first_error_;
};

}  // namespace tarvik::service
