// A debtor is marked changed when its fingerprint differs from last month's.
// Last month's fields come back from the report table in the table's own types,
// so an amount a bank keeps as DECIMAL must compare by value, or every debtor
// counts as changed.
#include <gtest/gtest.h>

#include "internal/service/slik/function_slik.h"

namespace tarvik::service::slik {
namespace {

TEST(DebtorFingerprint, AmountsCompareByValueOtherFieldsAsWritten) {
  struct Case {
    const char* column;
    const char* now;
    const char* last_month;
    bool same;
  };
  const Case cases[] = {
      {"penghasilan_kotor", "1500000", "1500000.00", true},
      {"penghasilan_kotor", "1500000.5", "1500000.50", true},
      {"penghasilan_kotor", "1500000", "1500001.00", false},
      {"jumlah_tanggungan", "2", "2.0", true},
      {"nik", "3201", "3201.00", false},
      {"nama_lengkap", "ANI", "ANI ", false},
  };
  for (const auto& c : cases) {
    const std::map<std::string, std::string> now = {{c.column, c.now}}, last = {{c.column, c.last_month}};
    EXPECT_EQ(D01Fingerprint(now) == D01Fingerprint(last), c.same) << c.column << " " << c.now << " " << c.last_month;
    // The builder fingerprints its record's pairs against last month's rows read as maps.
    const std::pair<const char*, std::string> built[] = {{"cif", "C1"}, {c.column, c.now}};
    std::map<std::string, std::string> last_row = last;
    last_row["cif"] = "C1";
    EXPECT_EQ(D01Fingerprint(FieldList(built)) == D01Fingerprint(last_row), c.same)
        << c.column << " " << c.now << " " << c.last_month;
  }
}

}  // namespace
}  // namespace tarvik::service::slik
