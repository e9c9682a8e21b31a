// Typed SQL as the database server reads it: words, quoted names, strings and
// punctuation, with the comments taken out. The console decides what it refuses
// on these tokens, never on the raw text, where a comment can split a keyword
// or a string can hide one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::service {

struct SqlToken {
  enum class Kind {
    Word,        // keyword or unquoted name, upper-cased
    QuotedName,  // `name`, its content upper-cased
    String,      // '...' or "...", its content as written
    Other,       // one character of punctuation or an operator
  };
  Kind kind;
  std::string text;
};

// The tokens of `sql` by the MariaDB server's lexical rules in the console's
// session mode (backslash escapes on, double quotes delimit strings): "#" and
// "-- " (two dashes and a blank or control character) comment to the line's
// end, /* */ comments, '' and "" doubled inside strings, `` doubled inside
// quoted names. The content of an executable comment (/*! */, /*M! */, with or
// without a version number) counts as SQL, whatever the server's version. An
// unterminated string, name or comment runs to the end.
std::vector<SqlToken> TokenizeSql(std::string_view sql);

// What the console refuses in the text itself, named for the message: an
// executable comment (/*! */, /*M! */, anywhere), which the server runs or
// passes over by its version number, so no reading of the text can match the
// server's; and a byte outside printable text, tab, CR and LF (a control
// character, DEL, or bytes that are no UTF-8), where the server's reading of
// comments can differ from any other. Empty when none.
std::string RefusedText(std::string_view sql);

// What the console refuses in `sql`: the construct that would write or read a
// file on the database host (INTO OUTFILE, INTO DUMPFILE, LOAD DATA, LOAD XML,
// a call of LOAD_FILE, a table's DATA DIRECTORY or INDEX DIRECTORY) or build a
// statement at run time past this check (EXECUTE
// IMMEDIATE, PREPARE ... FROM), however commented or cased; empty when none.
std::string RefusedConstruct(std::string_view sql);

}  // namespace tarvik::service
