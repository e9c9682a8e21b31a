/*
 * Reads and saves the account mapping kept in the form template tables. One static list ties each
 * tab key to its table and to the query that lists it, and the lookups and the full listing both
 * draw on that list. Table names enter the SQL as text, so a name or key from the caller is
 * matched against the known tables before a statement is built. Values are bound as parameters
 * instead. A whole tab is saved in one transaction, a single row by one plain UPDATE.
 */
#include "internal/service/lapbul/mapping_service.h"

#include "internal/service/report/lifecycle.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::lapbul {

using database::Param;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Selects the query shape of a tab: which rows are listed and which columns reach the client.
enum class Listing { Positions, HeadOffice, Transactions, Paths };

struct TabDef {
  MappingTab tab;
  Listing listing;
};

// The balance-sheet and profit-and-loss templates keep their accounts on the
// position rows without an office; the office-copied forms on the head office's.
const std::vector<TabDef>& TabDefs() {
  // The order here is the order of the tabs in GetMapping's output. A new tab needs an entry in
  // this list only, as long as one of the existing listings fits its columns.
  static const std::vector<TabDef> defs = {
      {{"01", "lbi_2018_01"}, Listing::Positions},          {{"01_1", "lbi_2018_01_1"}, Listing::Positions},
      {{"02", "lbi_2018_02"}, Listing::Positions},          {{"09", "lbi_2018_09"}, Listing::HeadOffice},
      {{"10", "lbi_2018_10"}, Listing::HeadOffice},         {{"14", "lbi_2018_14"}, Listing::HeadOffice},
      {{"00_15", "lbi_2018_00_15"}, Listing::Transactions}, {{"00_18", "lbi_2018_00_18"}, Listing::HeadOffice},
      {{"00_19", "lbi_2018_00_19"}, Listing::Paths},        {{"00_20", "lbi_2018_00_20"}, Listing::Paths},
  };
  return defs;
}

// Identifiers cannot be bound as parameters, so table is joined in as it is and must already be
// qualified.
std::string ListingSQL(Listing l, const std::string& table) {
  switch (l) {
    case Listing::Positions:
      return "SELECT id, sandi_pos, deskripsi, kode_perk FROM " + table +
             " WHERE sandi_kantor IS NULL OR sandi_kantor = '' ORDER BY id";
    case Listing::HeadOffice:
      return "SELECT id, sandi_pos, deskripsi, kode_perk FROM " + table + " WHERE sandi_kantor = '001' ORDER BY id";
    case Listing::Transactions:
      return "SELECT id, sandi, jenis_transaksi, kode_trans_tab, kode_trans_dep FROM " + table + " ORDER BY sandi";
    case Listing::Paths:
      return "SELECT id, path FROM " + table + " ORDER BY id";
  }
  // Each of the four kinds returns above; this only gives the last path a value.
  return "";
}

json ToJSONValue(const database::Value& v) {
  switch (v.type()) {
    case database::Value::Type::Null:
      return nullptr;
    case database::Value::Type::Int:
      return v.AsInt();
    case database::Value::Type::Uint:
      // The cast keeps the JSON number unsigned: a signed -1 would be written as
      // 18446744073709551615.
      return static_cast<uint64_t>(v.AsInt());
    case database::Value::Type::Double:
      return v.AsDouble();
    default:
      // Types without a case of their own go out as their text.
      return v.Text();
  }
}

// A JSON value bound as it arrived; arrays and objects have no column value.
Result<Param> Bind(const json& v) {
  if (v.is_null()) return Param(nullptr);
  if (v.is_string()) return Param(v.get<std::string>());
  if (v.is_boolean()) return Param(v.get<bool>());
  if (v.is_number_integer()) return Param(v.get<int64_t>());
  if (v.is_number_unsigned()) return Param(v.get<uint64_t>());
  if (v.is_number_float()) return Param(v.get<double>());
  return Fail("nilai mapping tidak didukung: " + v.dump(), ErrorKind::Invalid);
}

// A missing key, an explicit null and a row that is not an object all become SQL NULL. Only a
// value that Bind rejects, such as an array, is an error.
Result<Param> Member(const json& row, const char* key) {
  if (!row.is_object()) return Param(nullptr);
  auto it = row.find(key);
  return it == row.end() ? Result<Param>(Param(nullptr)) : Bind(*it);
}

Error NotMappingTable(std::string_view table) {
  return Error(fmt::Sprintf("Tabel bukan tabel mapping: %s", table), ErrorKind::Invalid);
}

}  // namespace

// Copied once from TabDefs in the same order, without the listing kind. The static lifetime keeps
// the returned reference valid for callers.
const std::vector<MappingTab>& MappingTabs() {
  static const std::vector<MappingTab> tabs = [] {
    std::vector<MappingTab> out;
    for (const auto& d : TabDefs()) out.push_back(d.tab);
    return out;
  }();
  return tabs;
}

// Key "00" has a table but no listing, so it is answered here and does not appear in GetMapping.
// For example, "01_1" gives "lbi_2018_01_1", and an unknown key gives nullopt.
std::optional<std::string> MappingTabTable(std::string_view key) {
  if (key == "00") return std::string("lbi_2018_00");
  for (const auto& t : MappingTabs())
    if (key == t.key) return std::string(t.table);
  return std::nullopt;
}

// Compares the bare table name exactly, so a name already qualified with its database does not
// match.
bool IsMappingTable(std::string_view table) {
  if (table == "lbi_2018_00") return true;
  for (const auto& t : MappingTabs())
    if (table == t.table) return true;
  return false;
}

LapbulMappingService::LapbulMappingService(std::shared_ptr<report::ContextHolder> ctx) : ctx_(std::move(ctx)) {}

// Has no error result: a tab that cannot be read is logged and left as an empty array while the
// others are still listed.
ordered_json LapbulMappingService::GetMapping() {
  auto ctx = ctx_->Get();
  ordered_json out = ordered_json::object();
  for (const auto& d : TabDefs()) {
    // The reference is used only within this pass, because adding the next key to an ordered
    // object may move the earlier values.
    ordered_json& list = out[d.tab.key];
    // Set before the connection test, so each tab has its key even without a database.
    list = ordered_json::array();
    if (!ctx->db) continue;
    auto rows = ctx->db->Query(ListingSQL(d.listing, database::Qualified(ctx->main_name, d.tab.table)));
    if (!rows) {
      logger::Printf("⚠️ [LAPBUL] Gagal membaca mapping %s: %v", d.tab.key, rows.error());
      continue;
    }
    if (rows->empty()) {
      // Null means the query worked but found no rows, while an empty array means the tab was not
      // read.
      list = nullptr;
      continue;
    }
    for (const auto& row : *rows) {
      ordered_json obj = ordered_json::object();
      const auto& names = row.ColumnNames();
      // Column names become the JSON keys, so changing a select list in ListingSQL changes what
      // clients receive.
      for (size_t i = 0; i < names.size(); ++i) obj[names[i]] = ToJSONValue(row[i]);
      list.push_back(std::move(obj));
    }
  }
  return out;
}

Result<ordered_json> LapbulMappingService::GetMappingTable(std::string_view table) {
  if (!IsMappingTable(table)) return Fail(NotMappingTable(table));
  auto ctx = ctx_->Get();
  auto db = report::Connection(*ctx);
  if (!db) return Fail(db.error());
  auto rows = (*db)->Query("SELECT id, kode_perk, sandi_pos, deskripsi FROM " +
                           database::Qualified(ctx->main_name, table) + " ORDER BY sandi_pos");
  if (!rows) return Fail(rows.error());
  // Starts as null and turns into an array at the first push_back, so a table without usable rows
  // yields null.
  ordered_json list = nullptr;
  for (const auto& row : *rows) {
    // The id is what a later save uses to find the row, so a row without one is left out.
    if (row["id"].IsNull()) continue;
    list.push_back(ordered_json{{"id", row["id"].AsInt()},
                                {"kode_perk", row["kode_perk"].Text()},
                                {"sandi_pos", row["sandi_pos"].Text()},
                                {"deskripsi", row["deskripsi"].Text()}});
  }
  return list;
}

// Tries every row even after a failure, so that the message can give the full count, and commits
// only when none failed. An unknown tab is refused before a connection is opened.
Status LapbulMappingService::SaveMappingRows(std::string_view tab, const json& rows) {
  auto table = MappingTabTable(tab);
  if (!table) return Fail(fmt::Sprintf("Tab mapping tidak dikenal: %s", tab), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto db = report::Connection(*ctx);
  if (!db) return Fail(db.error());
  auto tx = (*db)->Begin();
  if (!tx) return Fail(tx.error());

  const std::string qualified = database::Qualified(ctx->main_name, *table);
  const bool transactions = tab == "00_15";
  int failed = 0;
  // Set together with the first increment of failed, so it holds a value whenever failed is above
  // 0.
  std::optional<Error> first;
  // Counts a row at most once: the first unusable value ends it before its statement is sent. An
  // UPDATE that matches no row is not counted as a failure.
  auto run = [&](const std::string& sql, const std::vector<Result<Param>>& values) {
    std::vector<Param> args;
    for (const auto& v : values) {
      if (!v) {
        ++failed;
        if (!first) first = v.error();
        return;
      }
      args.push_back(*v);
    }
    if (auto r = (*tx)->ExecV(sql, args); !r) {
      ++failed;
      if (!first) first = r.error();
    }
  };
  for (const auto& row : rows) {
    if (transactions) {
      // This tab is keyed by sandi, not by id, and carries two account columns. Both are written
      // each time, so leaving one out of the row sets it to NULL.
      run("UPDATE " + qualified + " SET kode_trans_tab = ?, kode_trans_dep = ? WHERE sandi = ?",
          {Member(row, "kode_trans_tab"), Member(row, "kode_trans_dep"), Member(row, "sandi")});
    } else if (row.is_object() && row.contains("id")) {
      // The id must be present for a row to be saved, but kode_perk may be absent, which clears
      // the stored list to NULL.
      run("UPDATE " + qualified + " SET kode_perk = ? WHERE id = ?", {Member(row, "kode_perk"), Member(row, "id")});
    }
  }
  // Half a tab saved would look saved to the user: any failed row keeps none.
  if (failed > 0)
    return Fail(fmt::Sprintf("Mapping gagal disimpan: %d baris gagal, error pertama: %s", failed, first->Message()));
  // A failed commit is returned as an error, so success means that the whole tab was stored.
  if (auto st = (*tx)->Commit(); !st) return Fail(st.error());
  return {};
}

// Takes the table name where SaveMappingRows takes a tab key. The list is bound as a string, so an
// empty one is stored as empty text and not as NULL. An id that matches no row still returns
// success.
Status LapbulMappingService::SaveMappingRow(std::string_view table, int64_t id, const std::string& kode_perk) {
  if (!IsMappingTable(table)) return Fail(NotMappingTable(table));
  auto ctx = ctx_->Get();
  auto db = report::Connection(*ctx);
  if (!db) return Fail(db.error());
  auto r = (*db)->Exec("UPDATE " + database::Qualified(ctx->main_name, table) + " SET kode_perk = ? WHERE id = ?",
                       kode_perk, id);
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace tarvik::service::lapbul
