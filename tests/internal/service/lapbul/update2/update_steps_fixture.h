// A report's tables in the reporting database, empty, for seeding the
// update-data steps 4 to 29 row by row.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "tools/demobank/lapbul_detail_columns.h"

namespace tarvik::service::lapbul {

class UpdateStepsTest : public ::testing::Test {
 protected:
  static constexpr const char* kPrefix = "202610_0";

  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<testsupport::LapbulBank>();
    ASSERT_TRUE(bank->dbs.ok());
    auto& db = *bank->dbs.main;
    ASSERT_TRUE(db.Exec("CREATE DATABASE IF NOT EXISTS `" + bank->Pelaporan() + "`"));
    // The columns a bank's detail templates carry besides the file layout.
    if (auto st = demobank::AddLapbulDetailColumns(db); !st) FAIL() << st.error().Message();
    for (const char* t : {"01", "01_1", "02", "09", "09_1", "10", "14", "14_1", "05", "06",   "06_1", "06_2",
                          "07", "08",   "11", "12", "13",   "15", "17", "19",   "00", "00_4", "00_6", "00_7"}) {
      const std::string tmpl = std::string("lbi_2018_") + t;
      ASSERT_TRUE(db.Exec("CREATE TABLE " + bank->Table(kPrefix, tmpl) + " LIKE " + tmpl)) << tmpl;
    }
    // Columns the detail forms' workers fill beside their file layout.
    for (const auto& [t, col] : {std::pair{"00_6", "jumlah"}, std::pair{"00_7", "kode_kantor"},
                                 std::pair{"00_7", "baki_debet_netto"}, std::pair{"13", "jumlah"}}) {
      const std::string type = std::string(col) == "kode_kantor" ? "VARCHAR(10)" : "DECIMAL(22,2)";
      ASSERT_TRUE(db.Exec("ALTER TABLE " + T(t) + " ADD COLUMN IF NOT EXISTS `" + col + "` " + type));
    }
    audit = std::make_shared<AuditService>(bank->dbs.main, bank->dbs.main_name);
    ASSERT_TRUE(audit->EnsureTable());
    ctx.db = bank->dbs.main;
    ctx.pelaporan = bank->Pelaporan();
    ctx.period = *report::Period::Month("202610");
    ctx.prefix = kPrefix;
    ctx.audit = audit;
  }

  std::string T(const std::string& suffix) const { return bank->Table(kPrefix, "lbi_2018_" + suffix); }

  // One ledger row; a null amount when jumlah is nullopt.
  void Ledger(const std::string& suffix, const std::string& office, const std::string& pos,
              std::optional<double> jumlah, const std::string& deskripsi = "Pos", double saldo_nomin = 0) {
    // NULL is written by the statement itself: a Param built either way trips gcc's uninitialised-use check.
    const std::string sql = "INSERT INTO " + T(suffix) +
                            " (sandi_kantor, sandi_pos, deskripsi, jumlah, saldo_nomin) VALUES (?, ?, ?, " +
                            (jumlah ? "?" : "NULL") + ", ?)";
    auto r = jumlah ? bank->dbs.main->Exec(sql, office, pos, deskripsi, *jumlah, saldo_nomin)
                    : bank->dbs.main->Exec(sql, office, pos, deskripsi, saldo_nomin);
    ASSERT_TRUE(r) << r.error().Message();
  }
  // The target rows of the profit-and-loss roll-ups of an office, at 0.
  void PLTargets(const std::string& office) {
    for (const char* pos : {"4100000000", "4200000000", "5100000000", "5200000000", "3104040100", "3104040200",
                            "3104040300", "3104040400", "3104040600"}) {
      Ledger("02", office, pos, 0, "Total");
    }
    Ledger("01", office, "3105020000", 0, "Laba tahun berjalan");
  }
  void Exec(const std::string& sql) {
    auto r = bank->dbs.main->Exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }

  // A column of the one row of an office and position; nullopt for null.
  std::optional<double> Col(const std::string& suffix, const std::string& col, const std::string& office,
                            const std::string& pos) {
    auto row = bank->dbs.main->QueryRow(
        "SELECT `" + col + "` FROM " + T(suffix) + " WHERE sandi_kantor = ? AND sandi_pos = ?", office, pos);
    if (!row || !*row) {
      ADD_FAILURE() << suffix << " " << office << " " << pos << ": no row";
      return std::nullopt;
    }
    if ((**row)[0].IsNull()) return std::nullopt;
    return (**row)[0].AsDouble();
  }
  std::optional<double> Jumlah(const std::string& suffix, const std::string& office, const std::string& pos) {
    return Col(suffix, "jumlah", office, pos);
  }
  std::optional<double> Nomin(const std::string& office, const std::string& pos) {
    return Col("01", "saldo_nomin", office, pos);
  }

  void ReadOffices() {
    ctx.offices.clear();
    auto rows = bank->dbs.main->Query("SELECT DISTINCT sandi_kantor FROM " + T("01") +
                                      " WHERE sandi_kantor <> '' ORDER BY sandi_kantor DESC");
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) ctx.offices.push_back(r[0].Text());
  }

  // Steps 4 to 29 through the phase's step table, as the runner calls them.
  void RunSteps4To29() {
    RegisterUpdateSteps4To29();
    ReadOffices();
    for (const auto& step : UpdateSteps()) {
      if (step.number < 4) continue;
      ASSERT_TRUE(step.fn) << step.number;
      auto st = step.fn(ctx);
      ASSERT_TRUE(st) << step.label << ": " << st.error().Message();
    }
  }

  // The first column of the statement's first row as text, or what went wrong.
  static std::string Text(database::DB& db, const std::string& sql) {
    auto row = db.QueryRow(sql);
    if (!row) return "error: " + row.error().Message();
    if (!*row) return "no row";
    return (**row)[0].Text();
  }

  std::unique_ptr<testsupport::LapbulBank> bank;
  std::shared_ptr<AuditService> audit;
  UpdateDataContext ctx;
};

}  // namespace tarvik::service::lapbul
