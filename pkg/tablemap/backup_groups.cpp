/*
 * Maps the name of a backup group to the list of tables copied under it. The lists sit in one
 * table that is built on the first lookup and shared by later ones; BackupTablesByType scans it
 * and hands out a view of the matching list, not a copy. Most lists are written out here, but the
 * one for "slik" is derived from the segment definitions, so it follows their backup flag. A table
 * may belong to several groups: those of "mapping" and "pokok" are also in the LAPBUL group.
 */
#include "pkg/tablemap/backup_groups.h"

#include <utility>
#include <vector>

#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::tablemap {

namespace {

// The annual report's tables keep the capital of their real names: a server
// that compares table names by case (lower_case_table_names=0) finds them
// only so spelled.
using Group = std::pair<std::string_view, std::vector<std::string>>;

// The segments the "slik" group copies, in the order the layouts are listed.
std::vector<std::string> SlikBackupTables() {
  // The order comes from the layouts and the choice from the segment list, joined by code. A
  // layout without a segment is skipped, and so is A01, whose flag is false.
  std::vector<std::string> out;
  for (const auto& [code, def] : SlikTableDefs())
    if (const SlikSegment* seg = FindSlikSegment(code); seg && seg->BackedUp) out.push_back(def.Table);
  return out;
}

// Built once, on the first call, which also runs SlikBackupTables. Callers keep spans into these
// vectors, so the lists must not change afterwards. The group names are string_views and need text
// that lives as long as the process, as literals do.
const std::vector<Group>& Groups() {
  // clang-format off
  static const std::vector<Group> groups = {
      {kLapbulTablesGroup,
       {
           "lbi_2018_00",
           "lbi_2018_00_1",
           "lbi_2018_00_2",
           "lbi_2018_00_3",
           "lbi_2018_00_4",
           "lbi_2018_00_5",
           "lbi_2018_00_6",
           "lbi_2018_00_7",
           "lbi_2018_00_8",
           "lbi_2018_00_9",
           "lbi_2018_00_10",
           "lbi_2018_00_11",
           "lbi_2018_00_12",
           "lbi_2018_00_13",
           "lbi_2018_00_15",
           "lbi_2018_00_16",
           "lbi_2018_00_17",
           "lbi_2018_00_18",
           "lbi_2018_00_19",
           "lbi_2018_00_20",
           "lbi_2018_00_21",
           "lbi_2018_01",
           "lbi_2018_01_1",
           "lbi_2018_02",
           "lbi_2018_03",
           "lbi_2018_04",
           "lbi_2018_05",
           "lbi_2018_06",
           "lbi_2018_06_1",
           "lbi_2018_06_2",
           "lbi_2018_07",
           "lbi_2018_08",
           "lbi_2018_09",
           "lbi_2018_09_1",
           "lbi_2018_10",
           "lbi_2018_11",
           "lbi_2018_12",
           "lbi_2018_13",
           "lbi_2018_14",
           "lbi_2018_14_1",
           "lbi_2018_15",
           "lbi_2018_16",
           "lbi_2018_17",
           "lbi_2018_18",
           "lbi_2018_19",
       }},
      {"mapping",
       {
           "lbi_2018_01",
           "lbi_2018_01_1",
           "lbi_2018_02",
           "lbi_2018_09",
           "lbi_2018_10",
           "lbi_2018_14",
           "lbi_2018_00_15",
       }},
      {"pokok",
       {
           "lbi_2018_00",
           "lbi_2018_00_1",
           "lbi_2018_00_2",
           "lbi_2018_00_3",
           "lbi_2018_00_4",
           "lbi_2018_00_5",
           "lbi_2018_00_6",
           "lbi_2018_00_7",
           "lbi_2018_00_8",
           "lbi_2018_00_9",
           "lbi_2018_00_10",
           "lbi_2018_00_11",
           "lbi_2018_00_12",
           "lbi_2018_00_13",
           "lbi_2018_00_15",
           "lbi_2018_00_16",
           "lbi_2018_00_17",
           "lbi_2018_00_18",
           "lbi_2018_00_19",
           "lbi_2018_00_20",
           "lbi_2018_00_21",
       }},
      {"slik", SlikBackupTables()},
      {"scv",
       {
           "scv_nasabah",
           "scv_kewajiban",
           "scv_simpanan",
           "scv_simpanan_joint",
       }},
      {"ltbpr",
       {
           "ltbpr_A0301",
           "ltbpr_A0304",
           "ltbpr_A0305",
           "ltbpr_A0400",
           "ltbpr_A0502",
           "ltbpr_A0503",
           "ltbpr_A0504",
           "ltbpr_A0506",
           "ltbpr_A05072",
           "ltbpr_C0100",
           "ltbpr_D0000",
           "ltbpr_E0100",
           "ltbpr_E0201",
           "ltbpr_E0202",
           "ltbpr_E0203",
           "ltbpr_E0204",
           "ltbpr_E0302",
           "ltbpr_E0303",
           "ltbpr_E0401",
           "ltbpr_E0402",
           "ltbpr_E0500",
           "ltbpr_E0600",
           "ltbpr_E0701",
           "ltbpr_E0702",
           "ltbpr_E0800",
           "ltbpr_E0900",
           "ltbpr_E1000",
           "ltbpr_E1100",
           "ltbpr_F0000",
       }},
  };
  // clang-format on
  return groups;
}

}  // namespace

Result<std::span<const std::string>> BackupTablesByType(std::string_view name) {
  // Only A to Z are changed, byte by byte and whatever the locale: 'F' (70) becomes 70 - 65 + 97 =
  // 102, 'f'. The group names above must therefore be lower-case, or no input could match them.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Bound by reference, so the span points into the static list and stays valid after the loop; a
  // copy would die with the iteration.
  for (const auto& [group, tables] : Groups()) {
    if (group == lower) return std::span<const std::string>(tables);
  }
  // The message quotes the caller's spelling, not the lower-cased copy.
  return Fail(fmt::Sprintf("tipe backup tidak dikenal: %s", name), ErrorKind::Invalid);
}

}  // namespace tarvik::tablemap
