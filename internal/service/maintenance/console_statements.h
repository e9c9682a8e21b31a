// Which typed statements the SQL console runs. It exists to read the bank's
// data and to mend it, so it runs reads, data changes and the table changes
// that go with them, and nothing that reaches past the bank's tables: the
// server's settings, accounts, stored programs and files, the server's own
// schemas, and the tables that record who may do what and what was done.
#pragma once

#include <string>
#include <string_view>

#include "internal/repository/mysql/raw_query_repository.h"

namespace tarvik::service {

// One reading of a typed statement: why it is refused (empty when it runs),
// and how it runs. Every statement of it a read (SELECT, WITH, SHOW,
// DESC/DESCRIBE, EXPLAIN, after any comments and parentheses): kRead, run
// read-only under the time limit with its rows; anything else: kChange.
struct ConsoleReading {
  std::string refusal;
  repository::StatementKind kind = repository::StatementKind::kChange;
};
ConsoleReading ReadConsoleStatement(std::string_view sql);

// Why the console refuses `sql`, as the message the caller sees; empty when it
// runs. This is the second wall: the console's database account holds no more
// than the console may do, whatever the text. The statement is read as the
// server reads it (TokenizeSql: comments removed, quoted names unquoted), and
// every statement of a text that holds several is checked.
//
// Runs: SELECT, WITH, SHOW, DESC/DESCRIBE, EXPLAIN (a statement may open with
// parentheses); INSERT, UPDATE, DELETE, REPLACE; CALL of a procedure of the
// connection's database; CREATE/ALTER/DROP of a TABLE or an INDEX, RENAME
// TABLE and TRUNCATE.
//
// Refuses, in this order:
// - an executable comment or a byte outside printable text, tab, CR and LF
//   (RefusedText): "<what, where> tidak diizinkan di konsol SQL";
// - a file on the database host or SQL built at run time (RefusedConstruct):
//   "<construct> tidak diizinkan di konsol SQL";
// - any other kind of statement, such as SET (GLOBAL, SESSION, PASSWORD ...),
//   GRANT, CREATE USER/TRIGGER/EVENT/PROCEDURE/FUNCTION, INSTALL, SHUTDOWN,
//   KILL, HANDLER, EXECUTE, LOCK, USE, BEGIN, and SHOW GRANTS or SHOW CREATE
//   USER, which print password hashes: "Perintah jenis <kind> tidak diizinkan
//   di konsol SQL";
// - a statement that names one of the system's own tables (SystemOwnTables),
//   in any letter case or quoting, with or without its database: "Tabel
//   sistem <name> tidak diizinkan di konsol SQL";
// - a statement that names an object of the server's own schemas (mysql,
//   performance_schema, sys), where accounts, grants, stored programs and
//   settings live: "Basis data server <name> tidak diizinkan di konsol SQL".
// ReadConsoleStatement's refusal.
std::string ConsoleRefusal(std::string_view sql);

}  // namespace tarvik::service
