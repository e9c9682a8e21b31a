/*
 * Looks up a database's character set and collation and builds the clause that carries them over,
 * letting only plain names into the statement text.
 */
#include "pkg/database/schema_defaults.h"

#include <algorithm>
#include <cctype>

namespace tarvik::database {
bool IsCharsetName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::string DefaultsOf(Executor& db, const std::string& model) {
  ExpectFailures optional;
  auto row = db.QueryRow(
      "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
      model);
  // A failed query and a schema the catalogue does not list both give the empty clause.
  if (!row || !*row) return "";
  const std::string set = (**row)[0].Text(), collation = (**row)[1].Text();
  if (!IsCharsetName(set) || !IsCharsetName(collation)) return "";
  return " CHARACTER SET " + set + " COLLATE " + collation;
}

}  // namespace tarvik::database
