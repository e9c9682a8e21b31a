// Values computed in the program for many rows, written in a few statements
// instead of one UPDATE per row: the rows go into a work table by bulk insert,
// then one UPDATE … JOIN sets the target's rows from it.
#pragma once

#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::slik {

// Inserts `rows` through `head` ("INSERT INTO t (a, b) VALUES "), in as few
// bulk statements as the server's placeholder limit and packet allow. Stops at
// the first failed statement; the rows before it stay unless a transaction
// holds them.
Status InsertBatched(database::Executor& db, const std::string& head,
                     const std::vector<std::vector<database::Param>>& rows);

// New values for the rows of `target` found by its `keys` columns (compared
// with =, so a NULL key finds nothing). The work table takes the types and
// collations of the target's columns: keys compare as `key = ?` would, and a
// value is converted as it would be when bound in the UPDATE. A later row of
// the same key wins, as one update after the other would leave it. Tables are
// qualified and quoted by the caller; columns are plain names.
class KeyedUpdate {
 public:
  KeyedUpdate(std::string target, std::string work, std::vector<std::string> keys, std::vector<std::string> columns);

  // Makes the empty work table (replacing a leftover one). Outside any
  // transaction: making a table commits it.
  Status Prepare(database::Executor& db) const;
  // Sets the target's rows from `rows` (the keys, then the columns, one value
  // each) and empties the work table again. Safe inside a transaction.
  Status Apply(database::Executor& db, const std::vector<std::vector<database::Param>>& rows) const;
  Status Drop(database::Executor& db) const;

 private:
  std::string target_, work_;
  std::vector<std::string> keys_, columns_;
};

}  // namespace tarvik::service::slik
