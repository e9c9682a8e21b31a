// The report lists of the web UI: registry rows read through a fixed route
// instead of typed SQL, each with how many of its tables exist.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/report_registry.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {
class ReportRegistryRepository;
}

namespace tarvik::service {

// Report code -> the templates its reports own as `<prefix>_<template>` in the
// reporting database (the module's table set).
using ReportTableSets = std::map<std::string, std::vector<std::string>, std::less<>>;

// Safe to share between threads: it keeps no state between calls.
class ReportRegistryService {
 public:
  // `reporting_name` gives the reporting database's name at the time of the
  // call (it changes when the configuration is saved).
  ReportRegistryService(std::shared_ptr<repository::ReportRegistryRepository> repo,
                        std::function<std::string()> reporting_name, ReportTableSets table_sets);

  // Rows of one report code, or of every code when `kode` is empty (trimmed
  // first). A row of a code with a table set carries how many of its tables
  // exist: a report registered without its tables (an interrupted create, a
  // row written by hand) is listed as incomplete instead of failing when
  // opened. The catalogue is read once per list. Fails with the read's error.
  Result<std::vector<domain::ReportRegistryRow>> List(const std::string& kode);

 private:
  std::shared_ptr<repository::ReportRegistryRepository> repo_;
  std::function<std::string()> reporting_name_;
  ReportTableSets table_sets_;
};

}  // namespace tarvik::service
