/*
 * Turns one date into a day without movement by moving its postings a day forward and copying the
 * day before's balances onto it. The helpers ask information_schema first, so a missing table
 * gives an empty column list and its step is skipped. RestOnHoliday goes through transactions,
 * loans, daily balances, ledger and entry book in turn and stops at the first error. Every UPDATE
 * and DELETE has exactly two placeholders, both bound to the holiday.
 */
#include "tools/demobank/calendar.h"

#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {
namespace {

// The first column of a catalogue read.
Result<std::vector<std::string>> HolidayNames(Result<database::Rows> rows) {
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(r[0].Text());
  return out;
}

// The base tables of the default database that have `column`.
Result<std::vector<std::string>> HolidayTablesWith(database::Executor& main, const std::string& column) {
  // Views that show the column are left out: not every view accepts an UPDATE, and their rows
  // follow the base tables.
  return HolidayNames(main.Query(
      "SELECT c.TABLE_NAME FROM information_schema.COLUMNS c JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = "
      "c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME WHERE c.TABLE_SCHEMA = DATABASE() AND c.COLUMN_NAME = ? AND "
      "t.TABLE_TYPE = 'BASE TABLE' ORDER BY c.TABLE_NAME",
      column));
}

// The columns of `table` in the default database, in their order.
Result<std::vector<std::string>> HolidayColumnsOf(database::Executor& main, const std::string& table) {
  return HolidayNames(main.Query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY "
      "ORDINAL_POSITION",
      table));
}

// The match is exact, capitals included. On the empty list of a missing table it is false.
bool HolidayHasColumn(const std::vector<std::string>& columns, const std::string& name) {
  for (const auto& c : columns)
    if (c == name) return true;
  return false;
}

}  // namespace

Status RestOnHoliday(database::Executor& main, const std::string& holiday) {
  using database::Quote;
  auto fail = [&](const std::string& what, const Error& e) {
    return Fail(fmt::Errorf("demobank: hari libur %s: %s: %w", holiday, what, e));
  };
  const std::string next = "DATE_ADD(?, INTERVAL 1 DAY)", before = "DATE_SUB(?, INTERVAL 1 DAY)";
  // Transactions, journals and accruals: the next business day books them.
  auto journals = HolidayTablesWith(main, "tgl_trans");
  if (!journals) return fail("katalog", journals.error());
  for (const auto& t : *journals)
    if (auto r = main.Exec("UPDATE " + Quote(t) + " SET tgl_trans = " + next + " WHERE tgl_trans = ?", holiday, holiday);
        !r)
      return fail(t, r.error());
  auto loans = HolidayColumnsOf(main, "kredit");
  if (!loans) return fail("kredit", loans.error());
  // The realisation date follows the loan's transactions, which have just moved; left behind, it
  // would lie a day before them.
  if (HolidayHasColumn(*loans, "tgl_realisasi"))
    if (auto r = main.Exec("UPDATE kredit SET tgl_realisasi = " + next + " WHERE tgl_realisasi = ?", holiday, holiday);
        !r)
      return fail("kredit", r.error());
  // Daily balances: the day before's, whole.
  for (const char* table : {"kredit_history", "tabung_history", "deposito_history"}) {
    auto cols = HolidayColumnsOf(main, table);
    if (!cols) return fail(table, cols.error());
    if (!HolidayHasColumn(*cols, "no_rekening") || !HolidayHasColumn(*cols, "tanggal")) continue;
    std::string set;
    for (const auto& c : *cols) {
      // The row keeps its own key; every other column the table has at this moment is copied.
      if (c == "id" || c == "tanggal" || c == "no_rekening") continue;
      set += (set.empty() ? "h." : ", h.") + Quote(c) + " = p." + Quote(c);
    }
    const std::string t = Quote(table);
    // The UPDATE below joins only rows that have a day-before row, so an account new on the
    // holiday would keep its balance if it were not deleted here.
    std::vector<std::string> steps = {
        "DELETE h FROM " + t + " h LEFT JOIN " + t + " p ON p.no_rekening = h.no_rekening AND p.tanggal = " + before +
            " WHERE h.tanggal = ? AND p.no_rekening IS NULL"};
    // A table with nothing but id, no_rekening and tanggal has no column to copy, and an empty SET
    // is a syntax error.
    if (!set.empty())
      steps.push_back("UPDATE " + t + " h JOIN " + t + " p ON p.no_rekening = h.no_rekening AND p.tanggal = " + before +
                      " SET " + set + " WHERE h.tanggal = ?");
    for (const auto& sql : steps)
      if (auto r = main.Exec(sql, holiday, holiday); !r) return fail(table, r.error());
  }
  // The ledger: the holiday's movement goes to the next day's row, and the
  // holiday closes at the day before's closing.
  auto ledger = HolidayColumnsOf(main, "acc_history");
  if (!ledger) return fail("acc_history", ledger.error());
  if (HolidayHasColumn(*ledger, "saldo_akhir") && HolidayHasColumn(*ledger, "kode_kantor") && HolidayHasColumn(*ledger, "kode_perk")) {
    const bool moves = HolidayHasColumn(*ledger, "debet") && HolidayHasColumn(*ledger, "kredit");
    const bool opens = HolidayHasColumn(*ledger, "saldo_awal");
    const std::string same = " ON x.kode_kantor = h.kode_kantor AND x.kode_perk = h.kode_perk AND x.tanggal = ";
    std::vector<std::string> steps;
    // Must run before the close, which zeroes the movement carried over here. Example: the day
    // before closes at 100, the holiday debits 30 to reach 130, the next day debits 5 to reach
    // 135. The next day's row becomes opening 100, debit 35, and its closing stays 135, as it
    // already counts both days.
    if (moves || opens) {
      std::string set;
      if (opens) set = "x.saldo_awal = h.saldo_awal";
      if (moves)
        set += std::string(set.empty() ? "" : ", ") + "x.debet = x.debet + h.debet, x.kredit = x.kredit + h.kredit";
      steps.push_back("UPDATE acc_history x JOIN acc_history h" + same + next + " SET " + set + " WHERE h.tanggal = ?");
    }
    // In the same example the holiday ends with opening 100, no movement and closing 100.
    std::string close = "h.saldo_akhir = x.saldo_akhir";
    if (opens) close += ", h.saldo_awal = x.saldo_akhir";
    if (moves) close += ", h.debet = 0, h.kredit = 0";
    steps.push_back("UPDATE acc_history h JOIN acc_history x" + same + before + " SET " + close +
                    " WHERE h.tanggal = ?");
    for (const auto& sql : steps)
      if (auto r = main.Exec(sql, holiday, holiday); !r) return fail("acc_history", r.error());
  }
  // The entry book of savings books and certificates.
  auto book = HolidayColumnsOf(main, "obx_entry_buku");
  if (!book) return fail("obx_entry_buku", book.error());
  if (HolidayHasColumn(*book, "tanggal"))
    if (auto r = main.Exec("UPDATE obx_entry_buku SET tanggal = " + next + " WHERE tanggal = ?", holiday, holiday); !r)
      return fail("obx_entry_buku", r.error());
  return {};
}

}  // namespace tarvik::demobank
