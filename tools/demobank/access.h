// Roles for the demo bank's users, so that logins and menus can be tried with an
// administrator and an ordinary user.
#pragma once

#include <cstdint>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// The demo's ordinary user: "STAF", password "12345" (stored as the SHA-1 digest
// in capitals, as for the administrator), role 2.
inline constexpr const char* kDemoStaffUser = "STAF";
inline constexpr const char* kDemoStaffPasswordSha1 = "8CB2237D0679CA88DB6464EAC60DA96345513964";
inline constexpr int64_t kDemoStaffRole = 2;

// On the system database of CreateSystem: adds the role column of the user table
// when missing, the roles 1 "admin" and 2 "operator" when missing, and gives
// ADMIN role 1 and STAF role 2. Safe to run again.
Status CreateUserRoles(database::Executor& sys);

// The reporting menus of every module (not their settings, not the
// administration) for the ordinary role, so that its road can be walked. Needs
// the menu tables of the system database patch. Safe to run again.
Status GrantStaffMenus(database::Executor& sys);

}  // namespace tarvik::demobank
