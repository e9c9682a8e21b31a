// tarvik-demobank: creates the demo bank's core-banking and system databases.
// Usage: tarvik-demobank --host H --port P --user U [--password W] --main NAME --sys NAME
//        [--customers N] [--days N] [--offices N] [--seed N] [--loans N --savings N]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <map>
#include <string>

#include "pkg/database/database.h"
#include "tools/demobank/access.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_detail_columns.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/lapbul_review.h"
#include "tools/demobank/lapbul_savings.h"
#include "tools/demobank/lapbul_assets.h"
#include "tools/demobank/ledger.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_exchange.h"
#include "tools/demobank/slik_compute.h"
#include "internal/service/core_tables.h"
#include "internal/service/patch_sys.h"
#include "tools/demobank/obox.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/scale.h"
#include "tools/demobank/ltbpr.h"
#include "tools/demobank/scv_core.h"
#include "tools/demobank/templates.h"

using namespace tarvik;

int main(int argc, char** argv) {
  std::map<std::string, std::string> a = {{"host", "127.0.0.1"}, {"port", "3306"}, {"user", "root"},
                                          {"password", ""},     {"main", "bprlavo"}, {"sys", "bprlavo_sys"}};
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    while (!k.empty() && k[0] == '-') k.erase(0, 1);
    a[k] = argv[i + 1];
  }
  database::ConnectOptions o;
  o.host = a["host"];
  o.port = std::atoi(a["port"].c_str());
  o.user = a["user"];
  o.password = a["password"];
  auto server = database::DB::Open(o);
  if (!server) {
    std::fprintf(stderr, "connect: %s\n", server.error().Message().c_str());
    return 1;
  }
  for (auto& n : {a["main"], a["sys"], a["main"] + "_re"}) {
    (void)(*server)->Exec("DROP DATABASE IF EXISTS " + database::Quote(n));
    if (auto r = (*server)->Exec("CREATE DATABASE " + database::Quote(n) + " CHARACTER SET utf8mb4"); !r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      return 1;
    }
  }
  auto mo = o;
  mo.database = a["main"];
  auto so = o;
  so.database = a["sys"];
  auto m = database::DB::Open(mo);
  auto s = database::DB::Open(so);
  if (!m || !s) return 1;
  demobank::Options opts;
  if (a.count("customers")) opts.customers = std::atoi(a["customers"].c_str());
  if (a.count("days")) opts.days = std::atoi(a["days"].c_str());
  if (a.count("offices")) opts.offices = std::atoi(a["offices"].c_str());
  if (a.count("seed")) opts.seed = static_cast<uint32_t>(std::atoi(a["seed"].c_str()));
  if (auto r = demobank::Create(**m, **s, opts); !r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    return 1;
  }
  // Report templates and their position rows, the review data, then the month-end
  // snapshot tables; the first failure stops the run.
  const std::string snapshot = a["main"] + "_re";
  std::vector<std::function<Status()>> steps = {
      [&] { return demobank::CreateUserRoles(**s); },
      // The menus as the server's start-up patch seeds them, and the ordinary role's share.
      [&]() -> Status {
        std::vector<service::PatchResult> seeded;
        service::PatchSysDatabase(**s, "", {}, seeded);
        return demobank::GrantStaffMenus(**s);
      },
      [&] { return demobank::CreateTemplates(**m); },
      [&] { return demobank::CreateLapbulData(**m); },
      [&] { return demobank::AddLapbulDetailColumns(**m); },
      [&] { return demobank::CreateMappingData(**m); },
      [&] { return demobank::CreateReviewCore(**m, snapshot); },
      [&] { return demobank::CreateLapbulIoData(**m); },
      [&] { return demobank::CreateLapbulSavingsData(**m); },
      [&] { return demobank::CreateLapbulAssetData(**m); },
      [&] { return demobank::CreateOboxTemplates(**m); },
      [&] { return demobank::CreateOboxData(**m); },
      [&] { return demobank::AddInterbankColumns(**m); },
      [&] { return demobank::CreateInterbankData(**m, {.customers = 30, .offices = opts.offices + 1}); },
      [&] { return demobank::SetInterbankParams(**s); },
      [&] { return demobank::AddLoanFormColumns(**m); },
      [&] { return demobank::CreateLapbulLoans(**m, {}); },
      // Balanced books for January and February 2024 and the year end before.
      [&] { return demobank::CreateLapbulLedger(**m, {}); },
      [&] {
        auto dates = demobank::LedgerDates({});
        dates.push_back(opts.period_end);
        return demobank::CreateSnapshotTables(**m, snapshot, dates);
      },
      // SLIK: templates, loans of two month ends and the reports of those months.
      [&] { return demobank::CreateSlikTemplates(**m); },
      [&] { return demobank::CreateSlikCore(**m, snapshot); },
      [&]() -> Status {
        if (auto r = (*m)->Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r) return Fail(r.error());
        return demobank::CreateSlikReports(**m, a["main"]);
      },
      [&] { return demobank::CreateSlikExchangeReport(**m, a["main"]); },
      // SCV: templates, reference tables and the routine report of January 2024.
      [&] { return demobank::CreateScvTemplates(**m); },
      [&] { return demobank::CreateScvReport(**m, a["main"]); },
      // SCV computation sources of January 2024, both generations.
      [&] { return demobank::FillScvCoreBank(**m, "2024-01-31"); },
      // SLIK computation sources, sized by the customer knob.
      [&] {
        return demobank::CreateSlikComputeData(**m, {.loans = opts.customers * 3 / 2, .customers = opts.customers});
      },
      // LTBPR: templates, and the December monthly report whose officials seed it.
      [&] { return demobank::CreateLtbprTemplates(**m); },
      [&] { return demobank::CreateLapbulDecember(**m, a["main"]); },
  };
  // A bank of realistic size on request: loans and savings at the latest month end.
  if (a.count("loans") || a.count("savings")) {
    steps.push_back([&] {
      return demobank::AddScale(**m, std::atoi(a["loans"].c_str()), std::atoi(a["savings"].c_str()),
                                demobank::kReviewTanggalIni);
    });
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    if (auto r = steps[i](); !r) {
      std::fprintf(stderr, "step %zu: %s\n", i + 1, r.error().Message().c_str());
      return 1;
    }
  }
  std::printf("demo bank ready: %s, %s\n", a["main"].c_str(), a["sys"].c_str());
  return 0;
}
