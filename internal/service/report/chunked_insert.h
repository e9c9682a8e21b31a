// Rows written into one table inside a transaction, several rows a statement:
// no statement holds more than 65,535 values or more bytes than the server
// takes, and the rows held between statements are bounded, so a million rows
// cost the memory of one statement. A statement that fails is repeated row by
// row to count the rows at fault and name the first of them; with
// `stop_at_first` only up to that first row, and nothing after it is sent (for
// writes that are all or nothing, where counting more rows only costs time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

class ChunkedInsert {
 public:
  // `tx` is the open transaction every statement runs in.
  ChunkedInsert(database::Executor& tx, TableRef table, bool stop_at_first = false);

  // Queues one row of `columns` (the table's spelling) with `values` in the same
  // order; `label` names it in the first error ("baris <label>: ..."), 0 for none.
  // Rows of another column list than the queued ones send the queued first. A
  // failed row is counted, not returned: the Status fails only when the
  // transaction itself was lost (the server rolled it back), and nothing more
  // can be written.
  Status Add(const std::vector<std::string>& columns, std::vector<database::Param> values, int64_t label);
  // Counts a row refused before it reached the database. With stop_at_first,
  // the rows queued before it are sent first, so the first failure named is the
  // first row at fault.
  void Refuse(const Error& why, int64_t label);
  // Sends what is queued.
  Status Flush();

  int64_t inserted() const { return inserted_; }
  int64_t failed() const { return failed_; }
  // The first failed row's error, with its label; the label alone and the
  // error as the database gave it.
  const std::optional<Error>& first() const { return first_; }
  int64_t first_label() const { return first_label_; }
  const std::optional<Error>& first_cause() const { return first_cause_; }

 private:
  Status Send();
  void Count(const Error& why, int64_t label);
  bool StillOpen();

  database::Executor& tx_;
  TableRef table_;
  bool stop_at_first_ = false;
  size_t max_bytes_ = 0;
  std::vector<std::string> columns_;
  std::vector<std::vector<database::Param>> rows_;
  std::vector<int64_t> labels_;
  size_t bytes_ = 0;
  int64_t inserted_ = 0, failed_ = 0;
  std::optional<Error> first_, first_cause_;
  int64_t first_label_ = 0;
};

}  // namespace tarvik::service::report
