// Where the form workers join the OBOX runner: each form's worker is installed
// under its code here. A code without a worker starts and ends "error"
// ("Perhitungan Form %s belum tersedia").
#pragma once

namespace tarvik::service::obox {

class WorkerService;

void RegisterFormWorkers(WorkerService& w);

}  // namespace tarvik::service::obox
