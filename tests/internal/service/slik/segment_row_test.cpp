/*
 * Checks that a SLIK segment row, filled by column name, reaches the INSERT statement and the
 * table with each value under its own column. The helpers build the shapes from the table map and
 * set each column to its own name, so a value that lands in the wrong place shows by its text.
 * Rows pass through report::BindNumberedRow, which puts the id ahead of the columns, the order in
 * which the head and group of MakeSegmentInsert expect them. Only the last test needs a database;
 * the others compare bound parameters, messages and SQL text.
 */
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/service/slik/etlerr_parser.h"
#include "internal/service/slik/segment_row.h"
#include "pkg/database/database.h"
#include "pkg/tablemap/tablemap.h"
#include "tests/support/testdb.h"

namespace tarvik::service::slik {
namespace {

// The shapes are built on the first call and kept in a function static, so the references returned
// stay valid across tests and rows can be built on them.
const SegmentShape& Shape(const std::string& code) {
  static const std::vector<std::pair<std::string, SegmentShape>> shapes = [] {
    std::vector<std::pair<std::string, SegmentShape>> out;
    for (const auto& seg : tablemap::SlikSegments()) out.emplace_back(seg.Code, SegmentShape(seg.Code, *seg.Layout));
    return out;
  }();
  for (const auto& [c, s] : shapes)
    if (c == code) return s;
  // ADD_FAILURE marks the test failed but does not leave the function, so a shape must still be
  // returned; the caller goes on with the first one.
  ADD_FAILURE() << "no segment " << code;
  return shapes.front().second;
}

// Every column of the segment set to "<column>", in the order given.
SegmentRow Filled(const SegmentShape& shape, std::vector<std::string> names) {
  SegmentRow row(shape);
  for (const auto& n : names) row.Set(n, n);
  return row;
}

// The names come in definition order and leave out the id, which is why the expected list of bound
// values has to put it in front.
std::vector<std::string> Columns(const SegmentShape& shape) {
  std::vector<std::string> out;
  for (size_t i = 0; i < shape.size(); ++i) out.push_back(shape.Name(i));
  return out;
}

// A parameter that is neither a string nor an int64 turns into "?", which is no column name, so an
// unexpected kind fails the comparison instead of being skipped.
std::vector<std::string> Texts(const std::vector<database::Param>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (const auto* s = std::get_if<std::string>(&a.v))
      out.push_back(*s);
    else if (const auto* i = std::get_if<int64_t>(&a.v))
      out.push_back(std::to_string(*i));
    else
      out.push_back("?");
  }
  return out;
}

// Whatever order a builder sets the columns in, each value goes to its column.
TEST(SegmentRow, BindsEachValueToItsColumnWhateverTheOrderSet) {
  for (const auto& seg : tablemap::SlikSegments()) {
    SCOPED_TRACE(seg.Code);
    const SegmentShape& shape = Shape(seg.Code);
    std::vector<std::string> names = Columns(shape);
    std::vector<std::string> want = {"7"};
    want.insert(want.end(), names.begin(), names.end());
    std::reverse(names.begin(), names.end());
    // Reversing and then rotating by a third gives an order that is neither the definition's nor
    // its plain reverse: a b c d e f becomes f e d c b a, then d c b a f e.
    std::rotate(names.begin(), names.begin() + names.size() / 3, names.end());
    SegmentRow row = Filled(shape, names);
    std::vector<database::Param> args;
    ASSERT_TRUE(report::BindNumberedRow(7, row, args));
    EXPECT_EQ(Texts(args), want);
  }
}

// A column left unset or a name the definition lacks fails the row, naming it;
// nothing of the row is bound.
TEST(SegmentRow, MissingOrUnknownColumnFailsTheRowNamingIt) {
  struct Case {
    const char* name;
    const char* code;
    std::vector<std::string> drop;   // columns not set
    std::vector<std::string> extra;  // names set besides the definition's
    // The whole message is compared. In the second case operasi_data is dropped ahead of
    // no_rekening, yet no_rekening is the one named, because the definition's order decides and
    // not the drop list's.
    std::string want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"one column unset", "D01", {"nama_gadis_ibu_kandung"}, {}, "baris id 1: kolom nama_gadis_ibu_kandung di D01 tidak diisi"},
      {"first unset in definition order", "F01", {"operasi_data", "no_rekening"}, {},
       "baris id 1: kolom no_rekening di F01 tidak diisi"},
      {"unknown name", "D01", {}, {"nama_ibu"}, "baris id 1: kolom nama_ibu tidak dikenal di D01"},
      // A misspelt name is both: the unknown one is what the builder got wrong.
      {"misspelt name", "A01", {"diasuransikan"}, {"diasurasikan"}, "baris id 1: kolom diasurasikan tidak dikenal di A01"},
      {"nothing set", "K01", Columns(Shape("K01")), {}, "baris id 1: kolom flag_detail di K01 tidak diisi"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmentShape& shape = Shape(c.code);
    std::vector<std::string> names;
    for (const auto& n : Columns(shape))
      if (std::find(c.drop.begin(), c.drop.end(), n) == c.drop.end()) names.push_back(n);
    names.insert(names.end(), c.extra.begin(), c.extra.end());
    SegmentRow row = Filled(shape, names);
    // One parameter is already there, as when several rows share a statement; the size must still
    // be 1 after the failure, or a half-bound row would shift the values of the rows around it.
    std::vector<database::Param> args = {database::Param("earlier row")};
    auto st = report::BindNumberedRow(1, row, args);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(args.size(), 1u);
  }
}

TEST(SegmentRow, NamesMatchWithoutRegardToLetterCaseAndTheLastValueStands) {
  const SegmentShape& shape = Shape("M01");
  SegmentRow row = Filled(shape, Columns(shape));
  // The row is already full, so these two calls overwrite one column twice instead of adding any:
  // nama_pemilik goes from its own name to "first" and then "second".
  row.Set("NAMA_PEMILIK", "first").Set("nama_pemilik", "second");
  ASSERT_TRUE(row.Complete());
  EXPECT_EQ(std::get<std::string>(row.Values()[*shape.Index("nama_pemilik")].v), "second");
}

TEST(SegmentInsert, DatesBecomeNullWhenEmptyAndDuplicatesKeepTheKey) {
  const SegmentShape& shape = Shape("K01");
  auto ins = MakeSegmentInsert(shape, "`t`");
  EXPECT_TRUE(ins.head.starts_with("INSERT INTO `t` (`id`, `flag_detail`, `cif`, `posisi_laporan_keuangan`, `aset`"));
  // The marks stand for id, flag_detail, cif and posisi_laporan_keuangan, so the fourth is the
  // date, and NULLIF turns its empty text into NULL.
  EXPECT_TRUE(ins.group.starts_with("?,?,?,NULLIF(?, ''),?,"));
  // NULLIF holds a single mark, so the count stays one for each column plus one for the id.
  EXPECT_EQ(std::count(ins.group.begin(), ins.group.end(), '?'), static_cast<long>(shape.size() + 1));
  // cif is part of the key and id identifies the stored row, so a duplicate must update neither;
  // the other columns checked below take the new values.
  EXPECT_EQ(ins.tail.find("`cif` = VALUES"), std::string::npos);
  EXPECT_EQ(ins.tail.find("`id` = VALUES"), std::string::npos);
  EXPECT_NE(ins.tail.find("`aset` = VALUES(`aset`)"), std::string::npos);
  EXPECT_NE(ins.tail.find("`flag_detail` = VALUES(`flag_detail`)"), std::string::npos);
}

// The writer's duplicate rule and the error file's row match both read the
// segment's key from the definition: no segment keeps a list of its own.
TEST(SegmentKeys, WriterAndErrorFileFollowTheDefinitionsKey) {
  // The segments the regulator answers with an error file.
  const std::set<std::string> error_file = {"M01", "D01", "D02", "F01", "P01", "A01"};
  for (const auto& seg : tablemap::SlikSegments()) {
    SCOPED_TRACE(seg.Code);
    const std::vector<std::string> key = seg.KeyColumns();
    ASSERT_FALSE(key.empty());
    const SegmentShape& shape = Shape(seg.Code);
    const std::string tail = MakeSegmentInsert(shape, "`t`").tail;
    for (size_t i = 0; i < shape.size(); ++i) {
      const std::string q = database::Quote(shape.Name(i));
      const bool keyed = std::find(key.begin(), key.end(), shape.Name(i)) != key.end();
      EXPECT_EQ(shape.IsKey(i), keyed) << shape.Name(i);
      // The assignment must be absent exactly when the column is a key. The backticks in q keep a
      // name from matching inside a longer one that ends the same way.
      EXPECT_EQ(tail.find(q + " = VALUES(" + q + ")") == std::string::npos, keyed) << shape.Name(i);
    }
    const EtlerrSegment* ef = FindEtlerrSegment(seg.Code);
    ASSERT_EQ(ef != nullptr, error_file.count(seg.Code) > 0);
    if (!ef) continue;
    EXPECT_EQ(ef->table, seg.Table);
    EXPECT_EQ(ef->keys, key);
    // The key must also be among the columns of the error file, or its records could not be
    // matched to rows by it.
    for (const auto& k : key) EXPECT_NE(std::find(ef->columns.begin(), ef->columns.end(), k), ef->columns.end()) << k;
  }
}

// Written through a real table whose columns stand in another order than the
// definition's: each value lands in the column it was set for.
TEST(SegmentInsert, WritesEachValueIntoItsColumn) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  const SegmentShape& shape = Shape("P01");
  std::vector<std::string> names = Columns(shape);
  std::reverse(names.begin(), names.end());
  std::string ddl = "CREATE TABLE `p01` (`id` INT NOT NULL PRIMARY KEY";
  // The names serve as the values too, so the width has to hold the longest name or the final
  // comparison would see a cut text.
  for (const auto& n : names) ddl += ", " + database::Quote(n) + " VARCHAR(40) DEFAULT NULL";
  // The two writes use different ids, so this unique key is what makes the second a duplicate and
  // sets off the update tail.
  ddl += ", UNIQUE KEY `k` (`no_identitas_penjamin`, `no_rekening`))";
  ASSERT_TRUE(dbs.main->Exec(ddl));

  const auto ins = MakeSegmentInsert(shape, "`p01`");
  auto write = [&](int64_t id, const std::string& nama) {
    SegmentRow row = Filled(shape, names);
    row.Set("nama_lengkap", nama);
    std::vector<database::Param> args;
    // ASSERT leaves only the lambda, not the test, so after a failed write the checks below still
    // run.
    ASSERT_TRUE(report::BindNumberedRow(id, row, args));
    ASSERT_TRUE(dbs.main->ExecV(ins.head + "(" + ins.group + ")" + ins.tail, args));
  };
  write(1, "SITI");
  write(2, "SITI AMINAH");  // the same key: merged into row 1

  auto rows = dbs.main->Query("SELECT * FROM `p01`");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto& r = rows->rows[0];
  // The id stays 1 although the second write carried 2, because the tail does not assign it.
  EXPECT_EQ(r["id"].Text(), "1");
  for (const auto& n : names) EXPECT_EQ(r[n].Text(), n == "nama_lengkap" ? "SITI AMINAH" : n) << n;
}

}  // namespace
}  // namespace tarvik::service::slik
