// A whole-form per-office scan of a large form read in id ranges on parallel
// connections, the parts' aggregates merged exactly (decimal sums in whole
// units of their scale, never through floating point), so the figures equal
// those of one scan to the last digit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_runner.h"
#include "pkg/database/value.h"

namespace tarvik::service::lapbul::updstep {

using FigureRows = std::vector<std::vector<database::Value>>;

// Merges rows of per-office aggregates (office, then one value per
// expression) that parts of one form gave into the rows one grouped scan
// gives, offices in the server's order. nullopt when an expression is not
// one SUM, COUNT, MAX or MIN, a value is not a whole or decimal number, or an
// office code is neither null nor digits (its grouping and order under the
// column's collation are then left to the server).
std::optional<FigureRows> MergeFigureRows(const std::vector<std::string>& exprs, const std::vector<FigureRows>& parts);

enum class SplitScan { kNotSplit, kFailed, kDone };

// Reads `exprs` by `office` of the form in parts when its ids span at least
// ctx.split_scan_rows; kNotSplit (nothing read, nothing counted) when the form
// is smaller, has no primary key on `id`, or its figures cannot be merged.
// kFailed when a part's read failed (counted, unless `expected`).
SplitScan ReadSplit(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                    const std::vector<std::string>& exprs, bool expected, FigureRows& out);

}  // namespace tarvik::service::lapbul::updstep
