// The row builders of the SCV computations: one core-banking row in, one report
// row out, its values set by column name. No database work, so they are
// checked on their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_row.h"
#include "pkg/database/database.h"

namespace tarvik::service::scv {

// The DN task's own copies of the reference maps.
struct NasabahMaps {
  CodeMap kotakab;        // by value: lower-cased city text
  KeyCodes hub_dgn_bank;  // by customer id
  KeyCodes hub_terkait;   // by customer id
  KeyCodes gol_nasabah;   // by customer id
  KeyCodes jenis_id;      // by customer id
};

// DN: one customer row.
ScvRow ProcessNasabahRow(const database::Row& row, const NasabahMaps& maps);
// DN birth date: YYYYMMDD, or "19700101" for what is missing or unreadable.
std::string FormatDateNasabah(std::string_view text);

// The lookups of the obligations and update-data rows (the run's own maps).
struct RefLookup {
  std::function<std::string(std::string_view table, std::string_view value)> by_val;
  std::function<std::string(std::string_view table, std::string_view key)> by_ref;
  static RefLookup Of(const RefMaps& m);
};

// DK: one obligation row.
ScvRow ProcessKewajibanRow(const database::Row& row, const RefLookup& ref);
// A date as YYYYMMDD, or the fallback.
std::string SafeDate(std::string_view text, std::string_view fallback);

// updateData: a missing joint owner's customer row. Telephone and names are
// cut to their column widths on character boundaries.
ScvRow ProcessMissingNasabahRow(const database::Row& row, const RefLookup& ref);
// updateData birth date: YYYYMMDD or "" (1899-12-30 and unreadable give "").
std::string FormatDateUpdate(std::string_view text);

}  // namespace tarvik::service::scv
