// The whole server on throwaway databases, so each module's route is the one
// the UI calls; reports are registry rows made by hand, with tables where a
// test needs them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/patch_sys.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"
#include "tools/demobank/access.h"

namespace tarvik::testsupport {

class ComposedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs_ = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs_->ok());
    // STAF works through the menus the demo bank gives it: every module's reports.
    std::vector<service::PatchResult> patched;
    service::PatchSysDatabase(*dbs_->sys, dbs_->sys_name, {}, patched);
    ASSERT_TRUE(demobank::GrantStaffMenus(*dbs_->sys));
    // The router makes the registry at start.
    router_ = http::NewRouter(std::make_shared<config::Manager>("", dbs_->Config()),
                              std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main));
    srv_ = std::make_unique<TestServer>(router_->Root());
    auth_ = TestServer::Auth(router_->Sessions()->Create("2", "STAF", 2));
  }

  void TearDown() override {
    srv_.reset();
    router_.reset();
  }

  int64_t Register(const char* kode, const char* periode, const char* prefix) {
    auto r = dbs_->main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
        "VALUES (?, ?, ?, '0', ?)",
        kode, kode, periode, prefix);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    return r ? static_cast<int64_t>(r->last_insert_id) : 0;
  }

  // One report of each module, under a prefix its pattern takes; `missing` is an
  // id that names no report.
  struct OneOfEach {
    int64_t lapbul, slik, scv, obox, ltbpr, missing;
  };
  OneOfEach RegisterOneOfEach() {
    OneOfEach r{};
    r.lapbul = Register("LAPBUL", "202401", "202401_0");
    r.slik = Register("SLIK", "202401", "202401_0");
    r.scv = Register("SCV", "202401", "202401_0");
    r.obox = Register("OBOX", "20240131", "20240131_0");
    r.ltbpr = Register("LTBPR", "202412", "202412_0");
    r.missing = r.ltbpr + 1000;
    return r;
  }

  // Every registry row with its status and last change.
  std::string Registry() {
    auto r = dbs_->main->QueryRow(
        "SELECT CONCAT(COUNT(*), '|', IFNULL(GROUP_CONCAT(CONCAT_WS(',', id, kode_laporan, status_lapor, "
        "IFNULL(tanggal_update, '-')) ORDER BY id), '')) FROM status_pelaporan");
    return r && *r ? (**r)[0].Text() : std::string("error");
  }

  std::string Pelaporan() const { return dbs_->main_name + "_pelaporan"; }

  std::unique_ptr<TempDatabases> dbs_;
  std::shared_ptr<http::Router> router_;
  std::unique_ptr<TestServer> srv_;
  http::Headers auth_;
};

}  // namespace tarvik::testsupport
