// The office name and address shown beside a user: decoration read from the
// core-banking office table, never a condition of the login or the user list.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::database {
class Executor;
}

namespace tarvik::repository {

struct OfficeName {
  std::string nama_kantor;
  std::string alamat_kantor;
};

// The offices of `codes` (empty codes skipped) in `main`.app_kode_kantor (the
// connection's own database while `main` is empty), each looked up by its
// bound value, so the core table's collation never meets the system
// database's. A code without an office is left out. When the table cannot be
// read the answer is empty and the failure is logged once until a read works
// again; it never fails.
std::map<std::string, OfficeName> ReadOfficeNames(database::Executor& db, std::string_view main,
                                                  const std::vector<std::string>& codes);

}  // namespace tarvik::repository
