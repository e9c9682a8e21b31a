// The system database step of every schema run: the access-control and task
// tables, the role column of the core-banking user table, role 1 and the
// default menus (internal/service/menus/menu_table.h) and tasks.
#pragma once

#include <string>
#include <vector>

#include "internal/service/patch_result.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class Executor;
}

namespace tarvik::service {

// Runs on the system connection `sys`, naming its tables with `sys_name` (the
// connection's own database when empty; the name must be a checked database
// name). Idempotent: a second run adds only what is missing, so settings changed
// by users stay. Never fails as a whole: the nine CREATE TABLE statements are
// recorded with their outcome, a successful ADD COLUMN and the menu seeding line
// are recorded, every other seed error is skipped. The users named in
// `admin_users` get role 1, and so does every user without a role while no user
// holds role 1 (a new installation). Pauses 25 ms before
// each CREATE TABLE.
void PatchSysDatabase(database::Executor& sys, const std::string& sys_name, const std::vector<std::string>& admin_users,
                      std::vector<PatchResult>& results);

// The administrator user list of this installation: the user names under the key
// "admin_users" (an array of texts) of the configuration file, trimmed, empty
// ones dropped. Empty when the file or the key is missing or unreadable.
std::vector<std::string> AdminUsers(const config::Manager& cfg);

}  // namespace tarvik::service
