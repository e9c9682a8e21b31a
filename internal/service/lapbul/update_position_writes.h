// New values of a ledger form's rows by office and position, gathered while a
// step of the update-data phase computes them and written together: the
// number of statements stays the same however many offices and positions a
// bank has (each statement costs a round trip, and a roll-up over 30 offices
// made hundreds of them).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::service::lapbul {
struct UpdateDataContext;
}  // namespace tarvik::service::lapbul

namespace tarvik::service::lapbul::updstep {

// The statements that set `columns` of `table` (qualified) to each pair's
// value, on the rows whose `sandi_kantor` and `key` column equal the pair's
// office and position, as `SET c = ?` per pair would: a pair without a row
// changes nothing, and a pair with several rows sets each. A few hundred
// pairs to a statement; none for no pairs.
struct PositionValue {
  std::string office;
  std::string pos;
  double value = 0;
};
std::vector<std::pair<std::string, std::vector<database::Param>>> PositionUpdates(
    const std::string& table, const std::vector<std::string>& columns, const std::string& key,
    const std::vector<PositionValue>& values);

// The gathered values of one table. A later value of the same office and
// position replaces the earlier one. Not for concurrent use.
class PositionWrites {
 public:
  PositionWrites(UpdateDataContext& ctx, std::string table, std::vector<std::string> columns = {"jumlah"},
                 std::string key = "sandi_pos")
      : ctx_(ctx), table_(std::move(table)), columns_(std::move(columns)), key_(std::move(key)) {}
  PositionWrites(const PositionWrites&) = delete;
  PositionWrites& operator=(const PositionWrites&) = delete;

  void Set(const std::string& office, const std::string& pos, double value);
  // Whether a value of an office other than `office` waits to be written.
  bool HoldsOtherThan(const std::string& office) const;
  // Writes what is gathered and forgets it; false when a statement failed
  // (counted in the run's writes).
  bool Flush();

 private:
  UpdateDataContext& ctx_;
  std::string table_;
  std::vector<std::string> columns_;
  std::string key_;
  std::map<std::pair<std::string, std::string>, double> pending_;
};

}  // namespace tarvik::service::lapbul::updstep
