// A monthly report with every form table empty, on throwaway databases, for the
// update-data phase: tests seed the forms straight into the report's tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/service/audit_service.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "tests/internal/service/lapbul/lapbul_fixture.h"
#include "tools/demobank/lapbul_detail_columns.h"

namespace tarvik::testsupport {

class UpdateReport {
 public:
  static constexpr const char* kPeriode = "202401";
  static constexpr const char* kPrefix = "202401_0";

  UpdateReport() {
    if (!bank.dbs.ok()) return;
    auto& db = *bank.dbs.main;
    if (auto st = demobank::AddLapbulDetailColumns(db); !st) ADD_FAILURE() << st.error().Message();
    Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
        "VALUES ('LAPBUL', 'Pelaporan Rutin Januari 2024', '202401', '0', '202401_0')");
    Exec("CREATE DATABASE IF NOT EXISTS `" + bank.Pelaporan() + "`");
    for (const auto& t : service::lapbul::ReportTableSet())
      Exec("CREATE TABLE " + bank.Table(kPrefix, t) + " LIKE " + t);
    audit = std::make_shared<service::AuditService>(bank.dbs.main, bank.dbs.main_name);
    if (auto st = audit->EnsureTable(); !st) ADD_FAILURE() << st.error().Message();
  }

  bool ok() const { return bank.dbs.ok(); }

  // `reporting`.`202401_0_lbi_2018_<suffix>`
  std::string T(const std::string& suffix) const { return bank.Table(kPrefix, "lbi_2018_" + suffix); }
  std::string AuditTable() const { return "`" + bank.Pelaporan() + "`.`sys_audit_adjustment`"; }

  // The statement with every {suffix} replaced by the report's table of that form.
  std::string Expand(const std::string& sql) const {
    std::string out;
    for (size_t i = 0; i < sql.size(); ++i) {
      size_t close = sql[i] == '{' ? sql.find('}', i) : std::string::npos;
      if (close == std::string::npos) {
        out += sql[i];
        continue;
      }
      out += T(sql.substr(i + 1, close - i - 1));
      i = close;
    }
    return out;
  }

  void Exec(const std::string& sql) {
    if (auto r = bank.dbs.main->Exec(Expand(sql)); !r) ADD_FAILURE() << sql << ": " << r.error().Message();
  }

  // The first column of the first row as text; "<none>" without a row, "<null>" for NULL.
  std::string Text(const std::string& sql) {
    auto row = bank.dbs.main->QueryRow(Expand(sql));
    if (!row) {
      ADD_FAILURE() << sql << ": " << row.error().Message();
      return "<error>";
    }
    if (!*row) return "<none>";
    return (**row)[0].IsNull() ? "<null>" : (**row)[0].Text();
  }

  // Every row of a query, its columns joined by "|", rows by "\n".
  std::string Dump(const std::string& sql) {
    auto rows = bank.dbs.main->Query(Expand(sql));
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().Message();
      return "<error>";
    }
    std::string out;
    for (const auto& r : *rows) {
      for (size_t i = 0; i < r.size(); ++i)
        out += (i ? "|" : "") + (r[i].IsNull() ? std::string("<null>") : r[i].Text());
      out += "\n";
    }
    return out;
  }

  // The audit log as "form_code|table|record|field|type|from|to|note" lines, in write order.
  std::vector<std::string> AuditEntries() {
    auto rows = bank.dbs.main->Query(
        "SELECT form_code, table_name, record_id, field_name, tipe_penyesuaian, nilai_awal, nilai_baru, keterangan "
        "FROM " +
        AuditTable() + " ORDER BY id");
    std::vector<std::string> out;
    if (!rows) {
      ADD_FAILURE() << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + r[i].Text();
      out.push_back(line);
    }
    return out;
  }

  // Empties every form table and the audit log.
  void Reset() {
    for (const auto& t : service::lapbul::ReportTableSet()) Exec("TRUNCATE TABLE " + bank.Table(kPrefix, t));
    Exec("DELETE FROM " + AuditTable());
  }

  service::lapbul::UpdateDataContext Ctx(bool with_audit = true) {
    service::lapbul::UpdateDataContext c;
    c.db = bank.dbs.main;
    c.pelaporan = bank.Pelaporan();
    c.period = *service::report::Period::Month(kPeriode);
    c.prefix = kPrefix;
    if (with_audit) c.audit = audit;
    return c;
  }

  LapbulBank bank;
  std::shared_ptr<service::AuditService> audit;
};

}  // namespace tarvik::testsupport
