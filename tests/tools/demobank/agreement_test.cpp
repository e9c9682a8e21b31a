// The demo bank agrees across modules, as generated and in the first
// generation: what one module's form reads is what another's wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "tests/support/testdb.h"
#include "tools/demobank/calendar.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik {
namespace {

// A rule and the statement that lists the rows breaking it (none when it holds),
// and one that counts the rows it speaks of (so it never holds by having none).
struct Rule {
  // Leads each failure message of the rule, ahead of the offending row's values.
  const char* name;
  // Must not end in a LIMIT of its own, since Check appends one. The selected columns are what the
  // failure prints, so the row's keys belong among them.
  std::string offending;
  // Gives one row whose first column is a number; Check wants it above zero.
  std::string covered;
};

// The parameter picks the shape: false keeps the bank as CreateWholeBank makes it, true also
// passes it through MakeFirstGeneration. The rule methods only query the bank, so they can share
// one and run in any order.
class DemoBankAgreement : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    main_ = database::Quote(dbs_->main_name);
    re_ = database::Quote(dbs_->main_name + "_re");
    // Dated() reads from this second database. The builders below are given only the main name, so
    // the _re suffix is a convention that both sides have to keep.
    ASSERT_TRUE(dbs_->main->Exec("CREATE DATABASE " + re_ + " CHARACTER SET utf8mb4"));
    demobank::WholeBankOptions opts;  // the demo road's size
    opts.core.customers = 20;
    opts.core.offices = 2;
    opts.core.days = 20;
    auto made = demobank::CreateWholeBank(*dbs_->main, *dbs_->sys, dbs_->main_name, opts);
    ASSERT_TRUE(made) << made.error().Message();
    if (FirstGeneration()) {
      // Reshapes a finished bank, so it has to come after CreateWholeBank.
      auto shaped = demobank::MakeFirstGeneration(*dbs_->main, *dbs_->sys, dbs_->main_name, demobank::kHoliday);
      ASSERT_TRUE(shaped) << shaped.error().Message();
    }
  }

  bool FirstGeneration() const { return GetParam(); }
  std::string Core(const std::string& t) const { return main_ + "." + database::Quote(t); }
  std::string Dated(const std::string& t) const { return re_ + "." + database::Quote(t); }

  // Runs the rules in order. Each offending row, up to five per rule, is a failure of its own and
  // the next rules still run, but a statement that cannot be executed ends the method through its
  // ASSERT.
  void Check(const std::vector<Rule>& rules) {
    for (const auto& r : rules) {
      auto bad = dbs_->main->Query(r.offending + " LIMIT 5");
      ASSERT_TRUE(bad) << r.name << ": " << bad.error().Message();
      for (const auto& row : *bad) {
        std::string keys;
        for (size_t i = 0; i < row.size(); ++i) keys += (i ? " / " : "") + row[i].Text();
        ADD_FAILURE() << r.name << ": " << keys;
      }
      auto covered = dbs_->main->QueryRow(r.covered);
      // Two things can be missing here: the result, when the query fails, and the row inside it.
      // Both are tested before the double dereference below.
      ASSERT_TRUE(covered && *covered) << r.name;
      EXPECT_GT((**covered)[0].AsInt(), 0) << r.name << ": the bank holds nothing the rule speaks of";
    }
  }

  // The base tables of the core database with a transaction date.
  std::vector<std::string> Journals() {
    // The BASE TABLE condition leaves out views that merely show another table's tgl_trans.
    auto rows = dbs_->main->Query(
        "SELECT c.TABLE_NAME FROM information_schema.COLUMNS c JOIN information_schema.TABLES t ON t.TABLE_SCHEMA = "
        "c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME WHERE c.TABLE_SCHEMA = ? AND c.COLUMN_NAME = 'tgl_trans' AND "
        "t.TABLE_TYPE = 'BASE TABLE' ORDER BY 1",
        dbs_->main_name);
    std::vector<std::string> out;
    // A failed query is not reported here; the caller just gets an empty list and has to check for
    // it.
    if (rows)
      for (const auto& r : *rows) out.push_back(r[0].Text());
    return out;
  }

  void InterestReceivableIsTheJournalFormSixReads();
  void WrittenOffLoanHasItsTransactionsAndItsBalance();
  void NothingMovesOnTheHoliday();

  // A pointer, so that the databases are created in SetUp after TARVIK_REQUIRE_DB and not together
  // with the fixture.
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  // Both are already quoted, ready to stand before a dot in SQL. Where a schema name is compared
  // as a value, as in information_schema, the bare dbs_->main_name is used instead.
  std::string main_, re_;
};

// The month ends the loan forms read; the monthly reports' own.
const std::vector<std::string> kMonthEnds = {"2023-12-31", "2024-01-31", "2024-02-29"};
// Lacks 2023-12-31, so the first generation's interest receivable is not compared at that month
// end.
const std::vector<std::string> kReportMonthEnds = {"2024-01-31", "2024-02-29"};

// Turns YYYY-MM-DD into the yymmdd suffix of a dated table: 2024-01-31 gives 240131. Text shorter
// than eight characters makes substr throw.
std::string Six(const std::string& day) { return day.substr(2, 2) + day.substr(5, 2) + day.substr(8, 2); }

// Net of a loan journal up to `upto`: class `plus` adds, class `minus` subtracts.
std::string Net(const std::string& journal, const std::string& column, int plus, int minus, const std::string& rek,
                const std::string& upto) {
  // The class is the code's hundreds: with plus 4 and minus 3, a row coded 450 adds, one coded 310
  // subtracts and one coded 100 counts as zero. The outer COALESCE gives 0 for a loan without
  // journal rows. Both `rek` and `upto` are pasted in as SQL, so they must be a column of the
  // enclosing query, such as h.no_rekening, or a literal that already has its quotes.
  return "(SELECT COALESCE(SUM(CASE FLOOR(j.my_kode_trans / 100) WHEN " + std::to_string(plus) + " THEN j." + column +
         " WHEN " + std::to_string(minus) + " THEN -j." + column + " ELSE 0 END), 0) FROM " + journal +
         " j WHERE j.no_rekening = " + rek + " AND j.tgl_trans <= " + upto + ")";
}

// Compares the stored saldo_pyad with the net of the interest journal. Both sides are rounded to
// whole units, so 100.40 agrees with 100.00, and a null balance counts as zero.
void DemoBankAgreement::InterestReceivableIsTheJournalFormSixReads() {
  std::vector<Rule> rules;
  if (FirstGeneration()) {
    // The first generation books it with the loan's transactions.
    for (const auto& day : kReportMonthEnds) {
      // A dated table holds a single day, so the cut-off is a literal: kredit_240131 is compared
      // with the journal up to '2024-01-31'.
      const std::string loans = Dated("kredit_" + Six(day)), journal = Net(Core("kretrans"), "bunga_yad", 4, 3,
                                                                           "h.no_rekening", "'" + day + "'");
      rules.push_back({"first generation interest receivable",
                       "SELECT h.no_rekening, h.saldo_pyad, " + journal + " FROM " + loans +
                           " h WHERE ROUND(COALESCE(h.saldo_pyad, 0)) <> ROUND(" + journal + ")",
                       "SELECT COUNT(*) FROM " + loans + " h WHERE h.saldo_pyad > 0"});
    }
  } else {
    // In the daily history each row has its own date, so h.tanggal is the cut-off and one rule
    // covers all days. The journal differs too: column bunga of ph_kredit_pyad, not bunga_yad of
    // kretrans.
    const std::string journal = Net(Core("ph_kredit_pyad"), "bunga", 4, 3, "h.no_rekening", "h.tanggal");
    rules.push_back({"interest receivable",
                     "SELECT h.no_rekening, h.tanggal, h.saldo_pyad, " + journal + " FROM " + Core("kredit_history") +
                         " h WHERE ROUND(COALESCE(h.saldo_pyad, 0)) <> ROUND(" + journal + ")",
                     "SELECT COUNT(*) FROM " + Core("kredit_history") + " h WHERE h.saldo_pyad > 0"});
  }
  Check(rules);
}

// Checks both directions: a stored written-off balance must equal the net of the loan's
// transactions, and a loan whose transactions leave a positive net must have a balance.
void DemoBankAgreement::WrittenOffLoanHasItsTransactionsAndItsBalance() {
  std::vector<Rule> rules;
  auto net = [&](const std::string& rek, const std::string& upto) {
    // Codes 800 to 899 add to the written-off principal and codes 900 to 999 take from it.
    return Net(Core("kretrans"), "pokok", 8, 9, rek, upto);
  };
  if (FirstGeneration()) {
    for (const auto& day : kMonthEnds) {
      const std::string debius = Dated("debius_" + Six(day)), loans = Dated("kredit_" + Six(day)),
                        upto = "'" + day + "'";
      // Starts from the rows of the debius table, so a loan that is absent there cannot show up;
      // the next rule starts from the loan table to find those.
      rules.push_back({"written-off balance without its transactions",
                       "SELECT d.no_rekening, d.saldo_debius, " + net("d.no_rekening", upto) + " FROM " + debius +
                           " d WHERE d.saldo_debius <> " + net("d.no_rekening", upto),
                       "SELECT COUNT(*) FROM " + debius + " d WHERE d.saldo_debius > 0"});
      rules.push_back({"written-off loan without its balance",
                       "SELECT h.no_rekening, " + net("h.no_rekening", upto) + " FROM " + loans + " h WHERE " +
                           net("h.no_rekening", upto) + " > 0 AND NOT EXISTS (SELECT 1 FROM " + debius +
                           " d WHERE d.no_rekening = h.no_rekening)",
                       "SELECT COUNT(*) FROM " + loans + " h WHERE " + net("h.no_rekening", upto) + " > 0"});
    }
  } else {
    const std::string history = Core("kredit_history");
    // A history row holds the loan and its balance together, so one statement covers both
    // directions. The condition in brackets passes over loans with neither a balance nor a
    // positive net. The count asks for a balance with at least one write-off transaction behind
    // it, so both sides of the comparison occur in the bank.
    rules.push_back({"written-off balance and transactions",
                     "SELECT h.no_rekening, h.tanggal, h.saldo_debius, " + net("h.no_rekening", "h.tanggal") +
                         " FROM " + history + " h WHERE (h.saldo_debius > 0 OR " + net("h.no_rekening", "h.tanggal") +
                         " > 0) AND COALESCE(h.saldo_debius, 0) <> " + net("h.no_rekening", "h.tanggal"),
                     "SELECT COUNT(*) FROM " + history + " h WHERE h.saldo_debius > 0 AND EXISTS (SELECT 1 FROM " +
                         Core("kretrans") + " t WHERE t.no_rekening = h.no_rekening AND t.my_kode_trans BETWEEN 800 "
                         "AND 899)"});
  }
  Check(rules);
}

// Looks for movements on the holiday itself and for balances that differ from the day before. The
// counts for journals, loans and the entry book use a range of days around the holiday, because on
// the day itself the rule expects no rows.
void DemoBankAgreement::NothingMovesOnTheHoliday() {
  // Both strings are SQL text, and the server works out the day before, also across a month or
  // year boundary.
  const std::string holiday = std::string("'") + demobank::kHoliday + "'",
                    before = "DATE_SUB(" + holiday + ", INTERVAL 1 DAY)";
  std::vector<Rule> rules;
  std::string on, near;
  // Each journal adds one SELECT to both unions. The one for the holiday carries the table's name,
  // so that a failure tells which journal moved; the other spans seven days either side, fifteen
  // days in all.
  for (const auto& t : Journals()) {
    on += (on.empty() ? "" : " UNION ALL ") + std::string("SELECT '") + t + "' AS t, tgl_trans FROM " + Core(t) +
          " WHERE tgl_trans = " + holiday;
    near += (near.empty() ? "" : " UNION ALL ") + std::string("SELECT tgl_trans FROM ") + Core(t) +
            " WHERE tgl_trans BETWEEN DATE_SUB(" + holiday + ", INTERVAL 7 DAY) AND DATE_ADD(" + holiday +
            ", INTERVAL 7 DAY)";
  }
  // With no journals the unions would be empty and the statements built from them invalid SQL, so
  // an empty or failed listing stops here.
  ASSERT_FALSE(on.empty());
  rules.push_back({"transaction on the holiday", "SELECT * FROM (" + on + ") x",
                   "SELECT COUNT(*) FROM (" + near + ") x"});
  rules.push_back({"loan realised on the holiday",
                   "SELECT no_rekening FROM " + Core("kredit") + " WHERE tgl_realisasi = " + holiday,
                   "SELECT COUNT(*) FROM " + Core("kredit") + " WHERE tgl_realisasi BETWEEN DATE_SUB(" + holiday +
                       ", INTERVAL 30 DAY) AND DATE_ADD(" + holiday + ", INTERVAL 7 DAY)"});
  rules.push_back({"entry book used on the holiday",
                   "SELECT sandi_kantor, jenis FROM " + Core("obx_entry_buku") + " WHERE tanggal = " + holiday,
                   "SELECT COUNT(*) FROM " + Core("obx_entry_buku") + " WHERE tanggal BETWEEN DATE_SUB(" + holiday +
                       ", INTERVAL 7 DAY) AND DATE_ADD(" + holiday + ", INTERVAL 7 DAY)"});
  if (FirstGeneration()) {
    // In LIKE a bare underscore matches any one character, so the backslash is needed to ask for
    // the underscore before the date suffix.
    rules.push_back({"dated table of the holiday",
                     "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + dbs_->main_name +
                         "_re' AND TABLE_NAME LIKE '%\\_" + Six(demobank::kHoliday) + "'",
                     "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + dbs_->main_name +
                         "_re' AND TABLE_NAME LIKE 'kredit\\_2501%'"});
  } else {
    // Each account's balance is the day before's.
    for (const auto& [table, columns] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"kredit_history", {"baki_debet", "saldo_bank", "plafond", "kolektibilitas", "saldo_pyad", "saldo_debius"}},
             {"tabung_history", {"saldo_akhir"}},
             {"deposito_history", {"saldo_akhir"}}}) {
      std::string differs;
      // The <=> operator takes two nulls as equal and a null and a value as different, so NOT
      // around it also catches a balance that appears or disappears. A plain <> would give null
      // there and the row would go unreported.
      for (const auto& c : columns) differs += (differs.empty() ? "" : " OR ") + std::string("NOT (h.") + c + " <=> p." + c + ")";
      // The left join keeps a holiday row that has no row the day before; its p.no_rekening is
      // null, and that alone makes it an offender.
      rules.push_back({"daily balance moved on the holiday",
                       "SELECT '" + table + "', h.no_rekening FROM " + Core(table) + " h LEFT JOIN " + Core(table) +
                           " p ON p.no_rekening = h.no_rekening AND p.tanggal = " + before + " WHERE h.tanggal = " +
                           holiday + " AND (p.no_rekening IS NULL OR " + differs + ")",
                       "SELECT COUNT(*) FROM " + Core(table) + " WHERE tanggal = " + holiday});
    }
    // The ledger closes the holiday at its opening, the day before's closing,
    // and the next day opens there.
    rules.push_back({"ledger moved on the holiday",
                     "SELECT h.kode_kantor, h.kode_perk FROM " + Core("acc_history") + " h LEFT JOIN " +
                         Core("acc_history") +
                         " p ON p.kode_kantor = h.kode_kantor AND p.kode_perk = h.kode_perk AND p.tanggal = " + before +
                         " LEFT JOIN " + Core("acc_history") +
                         " n ON n.kode_kantor = h.kode_kantor AND n.kode_perk = h.kode_perk AND n.tanggal = DATE_ADD(" +
                         holiday + ", INTERVAL 1 DAY) WHERE h.tanggal = " + holiday +
                         " AND (h.debet <> 0 OR h.kredit <> 0 OR h.saldo_awal <> h.saldo_akhir OR NOT (h.saldo_akhir "
                         "<=> p.saldo_akhir) OR NOT (n.saldo_awal <=> h.saldo_akhir) OR n.saldo_awal + n.debet - "
                         "n.kredit <> n.saldo_akhir)",
                     "SELECT COUNT(*) FROM " + Core("acc_history") + " WHERE tanggal = " + holiday});
  }
  Check(rules);
}

// One bank per shape, three rules on it: building the bank is the cost.
TEST_P(DemoBankAgreement, ModulesAgreeOnInterestWriteOffsAndTheHoliday) {
  {
    // A failed ASSERT inside a rule method leaves only that method, so the later blocks still run.
    // The braces end this trace before the next one starts.
    SCOPED_TRACE("interest receivable");
    InterestReceivableIsTheJournalFormSixReads();
  }
  {
    SCOPED_TRACE("write-offs");
    WrittenOffLoanHasItsTransactionsAndItsBalance();
  }
  SCOPED_TRACE("holiday");
  NothingMovesOnTheHoliday();
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoBankAgreement, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           // Becomes the last part of the test's name, so a failure shows its
                           // shape without decoding the parameter.
                           return p.param ? "FirstGeneration" : "AsGenerated";
                         });

}  // namespace
}  // namespace tarvik
