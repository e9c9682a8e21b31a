#include "tools/demobank/whole_bank.h"

#include <functional>
#include <vector>

#include "internal/service/core_tables.h"
#include "pkg/errors/format.h"
#include "tools/demobank/access.h"
#include "tools/demobank/agree.h"
#include "tools/demobank/calendar.h"
#include "tools/demobank/lapbul.h"
#include "tools/demobank/lapbul_assets.h"
#include "tools/demobank/lapbul_detail_columns.h"
#include "tools/demobank/lapbul_interbank.h"
#include "tools/demobank/lapbul_io.h"
#include "tools/demobank/lapbul_ledger.h"
#include "tools/demobank/lapbul_loans.h"
#include "tools/demobank/lapbul_review.h"
#include "tools/demobank/lapbul_savings.h"
#include "tools/demobank/ledger.h"
#include "tools/demobank/ltbpr.h"
#include "tools/demobank/month_end.h"
#include "tools/demobank/obox.h"
#include "tools/demobank/scale.h"
#include "tools/demobank/scv.h"
#include "tools/demobank/scv_core.h"
#include "tools/demobank/slik.h"
#include "tools/demobank/slik_compute.h"
#include "tools/demobank/slik_exchange.h"
#include "tools/demobank/templates.h"

namespace tarvik::demobank {

Status CreateWholeBank(database::Executor& main, database::Executor& sys, const std::string& main_name,
                       const WholeBankOptions& whole) {
  const Options& opts = whole.core;
  if (auto r = Create(main, sys, opts); !r) return r;
  // Report templates and their position rows, the review data, then the month-end
  // snapshot tables; the first failure stops the run.
  const std::string snapshot = main_name + "_re";
  // clang-format off
  std::vector<std::function<Status()>> steps = {
      [&] { return CreateUserRoles(sys); },
      [&] { return CreateTemplates(main); },
      [&] { return CreateLapbulData(main); },
      [&] { return AddLapbulDetailColumns(main); },
      [&] { return CreateMappingData(main); },
      [&] { return CreateReviewCore(main, snapshot); },
      [&] { return CreateLapbulIoData(main); },
      [&] { return CreateLapbulSavingsData(main); },
      [&] { return CreateLapbulAssetData(main); },
      [&] { return CreateOboxTemplates(main); },
      [&] { return CreateOboxData(main); },
      [&] { return AddInterbankColumns(main); },
      [&] { return CreateInterbankData(main, {.customers = 30, .offices = opts.offices + 1}); },
      [&] { return SetInterbankParams(sys); },
      [&] { return AddLoanFormColumns(main); },
      [&] { return CreateLapbulLoans(main, {}); },
      // SLIK: templates, loans of two month ends and the reports of those months.
      [&] { return CreateSlikTemplates(main); },
      [&] { return CreateSlikCore(main, snapshot); },
      [&]() -> Status {
        if (auto r = main.Exec(service::StatusPelaporanDDL("`status_pelaporan`")); !r) return Fail(r.error());
        return CreateSlikReports(main, main_name);
      },
      [&] { return CreateSlikExchangeReport(main, main_name); },
      // SCV: templates, reference tables and the routine report of January 2024.
      [&] { return CreateScvTemplates(main); },
      [&] { return CreateScvReport(main, main_name); },
      // SCV computation sources of January 2024, both generations.
      [&] { return FillScvCoreBank(main, "2024-01-31"); },
      // SLIK computation sources, sized by the customer knob.
      [&] {
        return CreateSlikComputeData(
            main, {.loans = opts.customers * 3 / 2, .customers = opts.customers, .other_facility_every = 25});
      },
      [&] { return SetSlikParams(sys); },
      // February 2024: the loans, savings and deposits of January a month on.
      [&] { return CarryMonthEnd(main, kReviewTanggalLalu, kReviewTanggalIni); },
      // The calendar's holiday: nothing moves that day.
      [&] { return RestOnHoliday(main, kHoliday); },
      // Every account as a real bank keeps it: a listed product, a customer,
      // one balance, the interest receivable of its journal.
      [&] { return AgreeAccounts(main); },
      // A bank of realistic size on request: every account family repeated
      // before the ledger takes its books from them.
      [&]() -> Status {
        if (whole.loans <= 0 && whole.savings <= 0) return {};
        auto copies = AddScale(main, {.loans = whole.loans, .savings = whole.savings, .tanggal = kReviewTanggalLalu});
        if (!copies) return Fail(copies.error());
        return {};
      },
      // Balanced books for January and February 2024 and the year end before, for
      // every office, whose placement, loan, savings and deposit accounts are the
      // books of the detail forms; the templates in the regulator's positions.
      [&]() -> Status {
        LedgerOptions lo{.offices = opts.offices + 1};
        auto book = LapbulBooks(main, lo);
        if (!book) return Fail(book.error());
        lo.book = std::move(*book);
        return CreateLapbulLedger(main, lo);
      },
      [&] {
        auto dates = LedgerDates({});
        dates.push_back(opts.period_end);
        return CreateSnapshotTables(main, snapshot, dates);
      },
      [&] { return UseRegulatorPositions(main); },
      // LTBPR: templates, and the December monthly report whose officials seed it.
      [&] { return CreateLtbprTemplates(main); },
      [&] { return CreateLapbulDecember(main, main_name); },
  };
  // clang-format on
  for (size_t i = 0; i < steps.size(); ++i) {
    if (auto r = steps[i](); !r) return Fail(fmt::Errorf("step %d: %w", static_cast<int64_t>(i + 1), r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
