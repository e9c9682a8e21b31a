// A database created beside another takes that one's character set and
// collation, so the tables made in it without their own compare with the
// other's columns.
#pragma once

#include <string>

#include "pkg/database/database.h"

namespace tarvik::database {

// True for a character-set or collation name as the catalogue spells them
// (letters, digits, '_'), which may be written into a statement as it is.
bool IsCharsetName(const std::string& s);

// " CHARACTER SET <set> COLLATE <collation>" of database `model` as the
// catalogue gives it, to follow `CREATE DATABASE name`; empty when the
// catalogue does not answer (the server's default then applies).
std::string DefaultsOf(Executor& db, const std::string& model);

}  // namespace tarvik::database
