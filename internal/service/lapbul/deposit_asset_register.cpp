#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/worker_service.h"

namespace tarvik::service::lapbul {

void RegisterDepositAssetWorkers(WorkerService& ws) {
  WorkerService* self = &ws;
  // One per runner: the bank-wide reads of Forms 11 and 15 for one run.
  auto run = std::make_shared<DetailRunCache>();
  ws.AddRunReset("11", [run] { run->Reset(); });
  ws.AddRunReset("15", [run] { run->Reset(); });
  ws.AddRunStart("11", [run](const std::vector<std::string>& offices, const std::vector<std::string>& products) {
    // Loaded once before the tasks start; each task takes the plan from the cache.
    (void)run->Get<Form11Plan>(kForm11PlanKey, [&] { return NewForm11Plan(offices, products); });
  });

  using Single =
      Status (*)(WorkerService&, report::Job&, const report::DbContext&, const report::Period&, const std::string&);
  auto single = [self](Single fn) {
    return [self, fn](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                      const std::string& prefix) { return fn(*self, job, ctx, period, prefix); };
  };
  ws.RegisterSingle({"07"}, single(&HitungForm07Task));
  ws.RegisterSingle({"08"}, single(&HitungForm08Task));
  ws.RegisterSingle({"12"}, single(&HitungForm12Task));
  ws.RegisterSingle({"17"}, single(&HitungForm17Task));

  // Form 11's first task numbers every row of the run in one pass: its turn is not needed.
  ws.RegisterParallel("11", [self, run](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                                        const std::string& prefix, const std::string& office,
                                        const std::string& product, report::TaskTurn&) {
    return HitungForm11PerKantorProduk(*self, *run, job, ctx, period, prefix, office, product);
  });
  ws.RegisterParallel("15", [self, run](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                                        const std::string& prefix, const std::string& office,
                                        const std::string& product, report::TaskTurn& turn) {
    return HitungForm15PerKantorProduk(*self, *run, job, ctx, period, prefix, office, product, turn);
  });
}

}  // namespace tarvik::service::lapbul
