// The figures of a demo road as text: its report tables and regulator files,
// compared with the golden copies kept in the repository.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::road {

// File name (with its folder, "tables/x.tsv" or "files/LAPBUL/x.txt") → content.
using Texts = std::map<std::string, std::string>;

// Every table of `schema` whose name begins with one of `prefixes`, as
// "tables/<name>.tsv": a header of its columns, then its rows as sorted lines.
// Ids and the columns that hold when a run happened are left out, so two runs
// of one bank give the same text.
Texts DumpTables(database::Executor& db, const std::string& schema, const std::vector<std::string>& prefixes);

// Compares `actual` with the golden results of `road` (every kept file must be
// produced, every produced file must be kept) and fails the current test with
// a readable difference per file. "AsGenerated" keeps every file; any other
// road keeps only the files that differ from AsGenerated's, whole, and lists in
// "absent.txt" those of AsGenerated it does not produce. With
// TARVIK_GOLDEN_UPDATE=1 it writes `actual` there instead, by the same rule,
// replacing what was; a shape's update reads AsGenerated's kept files, so
// AsGenerated is written first.
void CompareWithGolden(const std::string& road, const Texts& actual);

// The golden folder of one road in the source tree.
std::filesystem::path GoldenDir(const std::string& road);

}  // namespace tarvik::road
