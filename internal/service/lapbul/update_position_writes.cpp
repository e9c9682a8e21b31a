/*
 * Gathers position values per office and writes them as a few multi-row updates instead of one
 * statement each. Set collects values in a map, and Flush turns them into statements through
 * PositionUpdates and runs them through the context, which counts failures. Nothing reaches the
 * table before Flush, so code that reads these rows by SQL must flush first.
 */
#include "internal/service/lapbul/update_position_writes.h"

#include <set>

#include "internal/service/lapbul/update_data_runner.h"

namespace tarvik::service::lapbul::updstep {

std::vector<std::pair<std::string, std::vector<database::Param>>> PositionUpdates(
    const std::string& table, const std::vector<std::string>& columns, const std::string& key,
    const std::vector<PositionValue>& values) {
  // Each row compares itself with every pair of its statement: kept small.
  constexpr size_t kPairs = 400;
  const std::string k = database::Quote(key);
  std::vector<std::pair<std::string, std::vector<database::Param>>> out;
  // 801 values make three statements, of 400, 400 and 1 pairs.
  for (size_t i = 0; i < values.size(); i += kPairs) {
    const size_t end = std::min(values.size(), i + kPairs);
    std::string cases;
    std::vector<database::Param> case_args;
    std::set<std::string> offices, positions;
    std::string pairs;
    std::vector<database::Param> pair_args;
    for (size_t j = i; j < end; ++j) {
      const auto& v = values[j];
      cases += " WHEN sandi_kantor = ? AND " + k + " = ? THEN ?";
      case_args.emplace_back(v.office);
      case_args.emplace_back(v.pos);
      case_args.emplace_back(v.value);
      pairs += pairs.empty() ? "(?, ?)" : ", (?, ?)";
      pair_args.emplace_back(v.office);
      pair_args.emplace_back(v.pos);
      offices.insert(v.office);
      positions.insert(v.pos);
    }
    std::string sql = "UPDATE " + table + " SET ";
    std::vector<database::Param> args;
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string col = database::Quote(columns[c]);
      // The CASE has no ELSE, so a row matching no pair would become NULL; the pair condition in
      // the WHERE clause keeps such rows out.
      sql += (c ? ", " : "") + col + " = CASE" + cases + " END";
      // Placeholders bind by position: the CASE arguments repeat once per column, followed by
      // offices, positions and pairs in the order the clauses are appended.
      args.insert(args.end(), case_args.begin(), case_args.end());
    }
    // The office and position lists let the server use the table's index;
    // the pairs keep every other row of those offices and positions as it is.
    auto list = [&](const std::set<std::string>& codes) {
      std::string marks;
      marks += database::Placeholders(codes.size());
      for (const auto& c : codes) args.emplace_back(c);
      return marks;
    };
    sql += " WHERE sandi_kantor IN (" + list(offices) + ")";
    sql += " AND " + k + " IN (" + list(positions) + ")";
    sql += " AND (sandi_kantor, " + k + ") IN (" + pairs + ")";
    args.insert(args.end(), pair_args.begin(), pair_args.end());
    out.emplace_back(std::move(sql), std::move(args));
  }
  return out;
}

void PositionWrites::Set(const std::string& office, const std::string& pos, double value) {
  // A second value for the same office and position replaces the first, so a flush holds each pair
  // once.
  pending_[{office, pos}] = value;
}

bool PositionWrites::HoldsOtherThan(const std::string& office) const {
  for (const auto& [at, v] : pending_) {
    if (at.first != office) return true;
  }
  return false;
}

bool PositionWrites::Flush() {
  if (pending_.empty()) return true;
  std::vector<PositionValue> values;
  values.reserve(pending_.size());
  for (const auto& [at, v] : pending_) values.push_back({at.first, at.second, v});
  // Cleared before the statements run: values of a failed statement are not kept for another
  // flush.
  pending_.clear();
  bool ok = true;
  // WriteV stands before `ok` so that the remaining batches still run after one has failed.
  for (const auto& [sql, args] : PositionUpdates(table_, columns_, key_, values)) ok = ctx_.WriteV(sql, args) && ok;
  return ok;
}

}  // namespace tarvik::service::lapbul::updstep
