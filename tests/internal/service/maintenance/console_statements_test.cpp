// Which statements the SQL console runs, read as the server reads them.
#include <gtest/gtest.h>

#include "internal/service/maintenance/console_statements.h"

namespace tarvik::service {
namespace {

// Builds the refusal for a statement type, given in capitals as the check reports it: set global
// in lower case is expected back as SET GLOBAL.
std::string Kind(const std::string& k) { return "Perintah jenis " + k + " tidak diizinkan di konsol SQL"; }
// Builds the refusal for one of the application's own system tables, with the table name in lower
// case however the statement wrote it.
std::string Own(const std::string& t) { return "Tabel sistem " + t + " tidak diizinkan di konsol SQL"; }
// Builds the refusal for a name qualified with one of the server's own databases, such as
// mysql.user.
std::string Server(const std::string& s) { return "Basis data server " + s + " tidak diizinkan di konsol SQL"; }
std::string Exec(const std::string& c) {
  return "Komentar yang dijalankan server " + c + " … */ tidak diizinkan di konsol SQL";
}
// Builds the refusal for a disallowed byte or for one that is not valid UTF-8; the caller supplies
// the text with the value and position.
std::string Byte(const std::string& what) { return what + " tidak diizinkan di konsol SQL"; }

// Covers three grounds for refusal (the statement's type, a clause such as INTO OUTFILE, and a
// system table or server database it names) and then statements that must run. The message is
// compared in full, so a case also fixes which ground is reported. In a text of several statements
// a later one counts too: SELECT 1; SET GLOBAL is refused for its second part.
TEST(ConsoleStatements, RefusesWhatReachesPastTheBanksTables) {
  // The type is read past comments, line breaks and modifiers: CREATE DEFINER=... TRIGGER is
  // reported as CREATE TRIGGER, and SET @@general_log without a scope as SET SESSION. Names match
  // whatever their case, backticks, database in front or #mysql50# prefix. Only whole names in use
  // count, so the cases that run include sys_console_audit inside a string, the longer
  // sys_console_audit_lama, an alias `set global` and a column t.sys. A label is taken for the
  // type, which is why l: BEGIN reports L.
  struct Case {
    std::string sql;
    std::string refusal;  // empty: runs
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SET GLOBAL general_log_file='/var/www/x.php'", Kind("SET GLOBAL")},
      {"set global general_log=ON", Kind("SET GLOBAL")},
      {"SET @@global.general_log = 1", Kind("SET GLOBAL")},
      {"SET @@GLOBAL . general_log = 1", Kind("SET GLOBAL")},
      {"SET @@general_log = 1", Kind("SET SESSION")},
      {"SET SESSION sql_log_bin = 0", Kind("SET SESSION")},
      {"SET sql_mode = 'ANSI_QUOTES'", Kind("SET")},
      {"SET autocommit = 0", Kind("SET")},
      {"SET @x = 1", Kind("SET")},
      {"SET PASSWORD FOR root = PASSWORD('x')", Kind("SET PASSWORD")},
      {"SET STATEMENT max_statement_time=0 FOR SELECT 1", Kind("SET STATEMENT")},
      {"/*!50000 SET GLOBAL */ general_log = 1", Exec("/*!50000")},
      {"/*M!100000 SET GLOBAL general_log = 1 */", Exec("/*M!100000")},
      {"/* a */ SET -- b\n /* c */ GLOBAL general_log = 1", Kind("SET GLOBAL")},
      {"SELECT 1; SET GLOBAL general_log = 1", Kind("SET GLOBAL")},
      {"CREATE TRIGGER t BEFORE INSERT ON sys_console_audit FOR EACH ROW SET NEW.perintah = 'SELECT 1'",
       Kind("CREATE TRIGGER")},
      {"CREATE DEFINER=`root`@`%` TRIGGER t AFTER INSERT ON x FOR EACH ROW DELETE FROM y", Kind("CREATE TRIGGER")},
      {"CREATE /*!50017 DEFINER=CURRENT_USER */ TRIGGER t BEFORE UPDATE ON x FOR EACH ROW SET @a = 1",
       Exec("/*!50017")},
      {"create or replace trigger t before insert on x for each row set @a = 1", Kind("CREATE TRIGGER")},
      {"DROP TRIGGER t", Kind("DROP TRIGGER")},
      {"CREATE USER 'x'@'%' IDENTIFIED BY 'p'", Kind("CREATE USER")},
      {"ALTER USER root IDENTIFIED BY 'p'", Kind("ALTER USER")},
      {"RENAME USER a TO b", Kind("RENAME USER")},
      {"DROP ROLE r", Kind("DROP ROLE")},
      {"GRANT ALL ON *.* TO 'x'@'%' WITH GRANT OPTION", Kind("GRANT")},
      {"REVOKE ALL ON *.* FROM x", Kind("REVOKE")},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 SECOND DO DELETE FROM t", Kind("CREATE EVENT")},
      {"CREATE PROCEDURE p() DELETE FROM t", Kind("CREATE PROCEDURE")},
      {"CREATE AGGREGATE FUNCTION f(x INT) RETURNS INT BEGIN RETURN 1; END", Kind("CREATE FUNCTION")},
      {"CREATE FUNCTION f() RETURNS INT RETURN 1", Kind("CREATE FUNCTION")},
      {"CREATE VIEW v AS SELECT 1", Kind("CREATE VIEW")},
      {"DROP DATABASE bank", Kind("DROP DATABASE")},
      {"INSTALL SONAME 'ha_connect'", Kind("INSTALL")},
      {"UNINSTALL PLUGIN x", Kind("UNINSTALL")},
      {"SHUTDOWN", Kind("SHUTDOWN")},
      {"KILL 1", Kind("KILL")},
      {"HANDLER t OPEN", Kind("HANDLER")},
      {"EXECUTE s", Kind("EXECUTE")},
      {"DEALLOCATE PREPARE s", Kind("DEALLOCATE")},
      {"CALL mysql.AddGeometryColumn('', 'd', 't', 'c', 0)", Kind("CALL ke basis data lain")},
      {"CALL `sys`.ps_setup_disable_thread(1)", Kind("CALL ke basis data lain")},
      {"LOCK TABLES t WRITE", Kind("LOCK")},
      {"FLUSH PRIVILEGES", Kind("FLUSH")},
      {"USE mysql", Kind("USE")},
      {"BEGIN NOT ATOMIC SET GLOBAL general_log = 1; END", Kind("BEGIN")},
      {"l: BEGIN NOT ATOMIC END", Kind("L")},
      {"START TRANSACTION", Kind("START")},
      {"DO SLEEP(1)", Kind("DO")},
      {"BINLOG 'AAAA'", Kind("BINLOG")},
      {"SHOW GRANTS FOR root", Kind("SHOW GRANTS")},
      {"show create user root", Kind("SHOW CREATE USER")},
      {"ANALYZE SELECT * FROM t", Kind("ANALYZE")},
      {"@x", Kind("@")},
      {"SELECT 1 INTO OUTFILE '/tmp/a'", "INTO OUTFILE tidak diizinkan di konsol SQL"},
      {"PREPARE s FROM 'SELECT 1'", "PREPARE ... FROM tidak diizinkan di konsol SQL"},
      {"CREATE TABLE t (a INT) DATA DIRECTORY = '/var/www'", "DATA DIRECTORY tidak diizinkan di konsol SQL"},
      {"ALTER TABLE t INDEX /**/ DIRECTORY '/tmp'", "INDEX DIRECTORY tidak diizinkan di konsol SQL"},

      {"DELETE FROM sys_console_audit", Own("sys_console_audit")},
      {"delete from `SYS_Console_Audit`", Own("sys_console_audit")},
      {"DELETE FROM `sysdb`.`sys_console_audit`", Own("sys_console_audit")},
      {"DELETE FROM sysdb . sys_console_audit", Own("sys_console_audit")},
      {"SELECT * FROM `#mysql50#sys_console_audit`", Own("sys_console_audit")},
      {"TRUNCATE sys_console_audit", Own("sys_console_audit")},
      {"DROP TABLE sys_console_audit", Own("sys_console_audit")},
      {"RENAME TABLE sys_console_audit TO x", Own("sys_console_audit")},
      {"ALTER TABLE t EXCHANGE PARTITION p WITH TABLE sys_console_audit", Own("sys_console_audit")},
      {"SHOW CREATE TABLE sys_console_audit", Own("sys_console_audit")},
      {"UPDATE sys_daftar_user SET user_web_password = 'x'", Own("sys_daftar_user")},
      {"INSERT INTO sys_ovra_role_menu (role_id, menu_id, can_view) VALUES (2, 1, 1)", Own("sys_ovra_role_menu")},
      {"UPDATE t JOIN `sys_role` r ON 1 SET t.a = r.role_name", Own("sys_role")},
      {"INSERT INTO sys_ovra_menu SELECT * FROM t", Own("sys_ovra_menu")},
      {"DELETE FROM sys_audit_adjustment", Own("sys_audit_adjustment")},
      {"SELECT * FROM /*!sys_role_menu*/", Exec("/*!")},
      {"SELECT * FROM mysql.user", Server("mysql")},
      {"UPDATE `mysql`.`global_priv` SET Priv = '{}'", Server("mysql")},
      {"SELECT * FROM `#mysql50#mysql` . user", Server("mysql")},
      {"UPDATE performance_schema.setup_instruments SET ENABLED = 'NO'", Server("performance_schema")},
      {"UPDATE sys.sys_config SET value = 1", Server("sys")},
      {"RENAME TABLE sys_scheduler_config TO lama", Own("sys_scheduler_config")},
      {"UPDATE sys_mysysid SET keyvalue = 'x'", Own("sys_mysysid")},

      {"SELECT 1", ""},
      {"  select * from t where a = 'SET GLOBAL x'  ", ""},
      {"(SELECT 1) UNION (SELECT 2)", ""},
      {"WITH a AS (SELECT 1) SELECT * FROM a", ""},
      {"SHOW TABLES LIKE 'sys_console%'", ""},
      {"SHOW TABLES FROM mysql", ""},
      {"DESC t", ""},
      {"DESCRIBE t", ""},
      {"EXPLAIN SELECT * FROM t", ""},
      {"INSERT INTO t VALUES (1)", ""},
      {"UPDATE t SET a = 1", ""},
      {"DELETE FROM t", ""},
      {"REPLACE INTO t VALUES (1)", ""},
      {"TRUNCATE TABLE t", ""},
      {"CALL isi_referensi(1)", ""},
      {"CREATE TABLE t (a INT)", ""},
      {"CREATE OR REPLACE TEMPORARY TABLE t (a INT)", ""},
      {"CREATE UNIQUE INDEX i ON t (a)", ""},
      {"ALTER TABLE `bank_pelaporan`.`202402_0_slik_d01` MODIFY `alamat` VARCHAR(8)", ""},
      {"ALTER ONLINE IGNORE TABLE t ADD b INT", ""},
      {"RENAME TABLE a TO b", ""},
      {"DROP TABLE IF EXISTS t", ""},
      {"DROP INDEX i ON t", ""},
      {"/*!40101 SELECT */ 1", Exec("/*!40101")},
      {"SELECT 1;", ""},
      {"SELECT 'sys_console_audit' AS a, \"mysql.user\" AS b", ""},
      {"SELECT 1 AS `set global`", ""},
      {"SELECT sys_console_audit_lama FROM t", ""},
      {"SELECT t.sys FROM t", ""},
      {"SELECT * FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_TABLE = 'sys_console_audit'", ""},
      {"-- SET GLOBAL general_log = 1\nSELECT 1", ""},
      {"", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ConsoleRefusal(c.sql), c.refusal) << c.sql;
}

// The text the server and this check could read apart is refused before it is
// read: an executable comment, whose content the server runs or passes over by
// its version, and any byte outside printable text, tab, CR and LF, naming
// what and where.
TEST(ConsoleStatements, RefusesTextTheServerCouldReadOtherwise) {
  // Positions count from 1: in SELECT 1 followed by a blank and two dashes, the next byte is
  // number 12. Malformed UTF-8 is reported by its first byte, be it a lone lead byte (C3), an
  // overlong form (C0 A7) or a surrogate (ED A0 80), while C2 85 is well formed and reported as
  // the control character U+0085. The marker of an executable comment is refused even inside a
  // string literal. The text with a zero byte needs its explicit length of 12, since a plain
  // literal would end at that byte.
  struct Case {
    std::string sql;
    std::string refusal;  // empty: runs
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"/*!999999 SELECT ' */ CREATE USER 'zq'@'%' IDENTIFIED BY 'x' /*!999999 ' */", Exec("/*!999999")},
      {"/*!999999 SELECT ' */ SELECT user_web_password FROM sys_daftar_user /*!999999 ' */", Exec("/*!999999")},
      {"SELECT 1 /*M!999999 ' */ INTO OUTFILE '/tmp/x' /*M!999999 ' */", Exec("/*M!999999")},
      {"SELECT 1 /*m!100000 x */", Exec("/*m!100000")},
      {"SELECT '/*!' AS a", Exec("/*!")},
      {"SELECT 1 --\x7f '\nINTO OUTFILE '/tmp/x' -- '", Byte("Karakter kontrol 0x7F pada posisi 12")},
      {std::string("SELECT 1\0, 2", 12), Byte("Karakter kontrol 0x00 pada posisi 9")},
      {"SELECT 1 --\x01\nDELETE FROM t", Byte("Karakter kontrol 0x01 pada posisi 12")},
      {"SELECT 1 --\x0b\nDELETE FROM t", Byte("Karakter kontrol 0x0B pada posisi 12")},
      {"SELECT 1 --\x0c\nDELETE FROM t", Byte("Karakter kontrol 0x0C pada posisi 12")},
      {"SELECT 'a\x1b'", Byte("Karakter kontrol 0x1B pada posisi 10")},
      {"SELECT '\xc2\x85'", Byte("Karakter kontrol U+0085 pada posisi 9")},
      {"SELECT '\xff'", Byte("Byte 0xFF pada posisi 9 (bukan teks UTF-8)")},
      {"SELECT '\xc3'", Byte("Byte 0xC3 pada posisi 9 (bukan teks UTF-8)")},
      {"SELECT '\xc0\xa7'", Byte("Byte 0xC0 pada posisi 9 (bukan teks UTF-8)")},
      {"SELECT '\xed\xa0\x80'", Byte("Byte 0xED pada posisi 9 (bukan teks UTF-8)")},
      {"SELECT 'Ñoño', '\xe2\x82\xac', '\xf0\x9f\x98\x80'\t-- catatan\r\nFROM t", ""},
      {"SELECT 1 /* biasa */ , 2 # catatan\n", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ConsoleRefusal(c.sql), c.refusal) << c.sql;
}

// How a statement runs is read once, with its refusal: a read however it
// opens, a change whenever any statement of the text is one.
TEST(ConsoleStatements, TheReadingSaysHowItRuns) {
  using repository::StatementKind;
  // Leading comments, blanks and parentheses are passed over before the opening word is read, so a
  // SELECT inside a comment does not make the UPDATE after it a read. INSERT ... SELECT and CREATE
  // TABLE ... AS SELECT are changes because of how they open. SELECT 1; DELETE FROM t is a change
  // as a whole because one of its statements is. CALL and the empty text count as changes as well.
  struct Case {
    std::string sql;
    StatementKind kind;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"SELECT 1", StatementKind::kRead},
      {"/* c */ SELECT SLEEP(70)", StatementKind::kRead},
      {"-- c\nselect 1", StatementKind::kRead},
      {"# c\n\tWITH x AS (SELECT 1) SELECT * FROM x", StatementKind::kRead},
      {"((SELECT 1) UNION (SELECT 2))", StatementKind::kRead},
      {"show tables", StatementKind::kRead},
      {"DESC t", StatementKind::kRead},
      {"EXPLAIN SELECT 1", StatementKind::kRead},
      {"/* SELECT */ UPDATE t SET a = 1", StatementKind::kChange},
      {"INSERT INTO t SELECT 1", StatementKind::kChange},
      {"CREATE TABLE t2 AS SELECT 1", StatementKind::kChange},
      {"SELECT 1; DELETE FROM t", StatementKind::kChange},
      {"CALL p()", StatementKind::kChange},
      {"", StatementKind::kChange},
  };
  // clang-format on
  for (const auto& c : cases) {
    // One call returns the refusal and the kind together, so both come from the same reading of
    // the text.
    const ConsoleReading r = ReadConsoleStatement(c.sql);
    // The texts in this table are all allowed to run; a refusal here would mean that the kind
    // below belongs to a statement that never runs.
    EXPECT_EQ(r.refusal, "") << c.sql;
    // The kind is checked separately from the refusal, since a change can be allowed just as a
    // read can.
    EXPECT_EQ(r.kind, c.kind) << c.sql;
  }
}

}  // namespace
}  // namespace tarvik::service
