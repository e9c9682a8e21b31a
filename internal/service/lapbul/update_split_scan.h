// A whole-form per-office scan of a large form read in id ranges on parallel
// connections, the parts' aggregates merged exactly (decimal sums in whole
// units of their scale, never through floating point), so the figures equal
// those of one scan to the last digit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_runner.h"
#include "pkg/database/database.h"

namespace tarvik::service::lapbul::updstep {

using FigureRows = std::vector<std::vector<database::Value>>;

// Merges rows of per-office aggregates (office, then one value per
// expression) that parts of one form gave into the rows one grouped scan
// gives, offices in the server's order. nullopt when an expression is not
// one SUM, COUNT, MAX or MIN, a value is not a whole or decimal number, or an
// office code is neither null nor digits (its grouping and order under the
// column's collation are then left to the server).
std::optional<FigureRows> MergeFigureRows(const std::vector<std::string>& exprs, const std::vector<FigureRows>& parts);

// The most parts a form is read in.
inline constexpr int kMaxParts = 4;

// One row of a part: the part's number (from 0) and the row; false stops that part.
using PartRow = std::function<bool(int, const database::Row&)>;

// Reads `columns` of the form's rows where `where` holds (none: all), with
// `tail` (say a GROUP BY) added to each statement: in id ranges on parallel
// connections when the form's ids span at least ctx.split_scan_rows, else in
// one statement (part 0). `each` may be called from several threads at once,
// each part's rows in order on its own thread. Gives the number of parts read,
// 0 when a read failed (counted, unless `expected`; a missing form in one
// statement fails as that statement does).
int ReadInParts(UpdateDataContext& ctx, const std::string& suffix, const std::string& columns, const std::string& where,
                const std::string& tail, bool expected, const PartRow& each);

// UPDATE of the form's rows where `where` holds, with `set`: in id ranges on
// parallel connections when the form's ids span at least ctx.split_scan_rows,
// else in one statement. Every row's new values come from that row alone, so
// the parts write what one statement would. False when a statement failed (counted).
bool WriteInParts(UpdateDataContext& ctx, const std::string& suffix, const std::string& set, const std::string& where);

enum class SplitScan { kNotSplit, kFailed, kDone };

// Reads `exprs` by `office` of the form through ReadInParts, the parts merged;
// kNotSplit (nothing read, nothing counted) when the expressions cannot be
// merged, or the parts' figures when they could not (read again whole).
// kFailed when a read failed (counted, unless `expected`).
SplitScan ReadSplit(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                    const std::vector<std::string>& exprs, bool expected, FigureRows& out);

}  // namespace tarvik::service::lapbul::updstep
