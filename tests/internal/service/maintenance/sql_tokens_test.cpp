// What the SQL console refuses, read as the server reads the statement.
#include <gtest/gtest.h>

#include "internal/service/maintenance/sql_tokens.h"

namespace tarvik::service {
namespace {

TEST(SqlTokens, RefusesFileAccessHoweverCommentedOrCased) {
  struct Case {
    std::string sql;
    std::string refused;  // empty: allowed
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT 'x' INTO OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"select 'x' into outfile '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 'x' INTO/*x*/OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 'x' INTO#x\nOUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 'x' INTO-- x\nOUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 'x' INTO--\nOUTFILE '/tmp/a'", "INTO OUTFILE"},
      {std::string("SELECT 'x' INTO # x\0OUTFILE '/tmp/a'", 36), "INTO OUTFILE"},
      {"SELECT 'x' INTO/*x*/DUMPFILE '/tmp/a'", "INTO DUMPFILE"},
      {"SELECT 'x' INTO\t\r\n DUMPFILE '/tmp/a'", "INTO DUMPFILE"},
      {"SELECT 1 /*!INTO OUTFILE '/tmp/a'*/", "INTO OUTFILE"},
      {"SELECT 1 INTO /*!50000 OUTFILE */ '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 1 INTO/*!99999OUTFILE*/'/tmp/a'", "INTO OUTFILE"},  // any version counts
      {"SELECT 1 INTO/*M!100000OUTFILE*/ '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 1 /*! INTO /* x */ DUMPFILE */ '/tmp/a'", "INTO DUMPFILE"},
      {"SELECT 'it''s', \"a\\\"b\" INTO OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 'a\\\\' INTO OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"SELECT 1 AS `a``b` INTO OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"LOAD DATA INFILE '/etc/hostname' INTO TABLE t", "LOAD DATA"},
      {"load   data local infile '/etc/hostname' into table t", "LOAD DATA"},
      {"LOAD/**/DATA INFILE '/etc/hostname' INTO TABLE t", "LOAD DATA"},
      {"LOAD /*!DATA*/ INFILE '/etc/hostname' INTO TABLE t", "LOAD DATA"},
      {"LOAD#\nXML INFILE '/tmp/a.xml' INTO TABLE t", "LOAD XML"},
      {"SELECT load_file('/etc/passwd')", "LOAD_FILE"},
      {"SELECT LOAD_FILE ('/etc/passwd')", "LOAD_FILE"},
      {"SELECT `load_file`('/etc/passwd')", "LOAD_FILE"},
      {"SELECT /*!LOAD_FILE*/('/etc/passwd')", "LOAD_FILE"},
      {"CREATE PROCEDURE p() SELECT 1 INTO OUTFILE '/tmp/a'", "INTO OUTFILE"},
      {"EXECUTE IMMEDIATE CONCAT('SELECT 1 INTO OUT', 'FILE ''/tmp/a''')", "EXECUTE IMMEDIATE"},
      {"PREPARE s FROM CONCAT('LOAD DA', 'TA INFILE ''/etc/hostname'' INTO TABLE t')", "PREPARE ... FROM"},
      {"prepare `s` from @q", "PREPARE ... FROM"},

      {"SELECT 'INTO OUTFILE' AS a", ""},
      {"SELECT \"LOAD DATA INFILE\" AS a, 'LOAD_FILE(' AS b", ""},
      {"SELECT 'it\\'s INTO DUMPFILE' AS a", ""},
      {"SELECT 'x'' INTO OUTFILE ''/tmp/a' AS a", ""},
      {"SELECT 1 AS `into outfile`", ""},
      {"SELECT 1 AS load_file, `load_file` FROM t", ""},
      {"SELECT 1 -- INTO OUTFILE '/tmp/a'", ""},
      {"SELECT 1 # LOAD DATA INFILE '/etc/hostname'", ""},
      {"SELECT 1 /* INTO OUTFILE '/tmp/a' */", ""},
      {"SELECT 1--1 AS a", ""},
      {"SELECT 1 INTO @outfile", ""},
      {"SELECT load_date, data FROM load_log", ""},
      {"LOAD INDEX INTO CACHE t", ""},
      {"SELECT 1 AS prepare", ""},
      {"", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(RefusedConstruct(c.sql), c.refused) << c.sql;
}

TEST(SqlTokens, ReadsTheStatementAsTheServerDoes) {
  auto kinds = [](std::string_view sql) {
    std::string out;
    for (const auto& t : TokenizeSql(sql)) {
      char k = t.kind == SqlToken::Kind::Word         ? 'w'
               : t.kind == SqlToken::Kind::QuotedName ? 'n'
               : t.kind == SqlToken::Kind::String     ? 's'
                                                      : 'o';
      out += std::string(1, k) + ":" + t.text + " ";
    }
    return out;
  };
  EXPECT_EQ(kinds("select `a``b`, 'x''y\\'z' /* c */ from t -- d"), "w:SELECT n:A`B o:, s:x'y\\'z w:FROM w:T ");
  EXPECT_EQ(kinds("SELECT 1--1"), "w:SELECT w:1 o:- o:- w:1 ");
  EXPECT_EQ(kinds("a /*!40101 b */ c */ d"), "w:A w:B w:C o:* o:/ w:D ");
  EXPECT_EQ(kinds("'unterminated INTO OUTFILE"), "s:unterminated INTO OUTFILE ");
}

}  // namespace
}  // namespace tarvik::service
