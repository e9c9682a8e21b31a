/*
 * Builds a report module's database context and replaces it on each change. A change copies the
 * current context, edits the copy and swaps the shared pointer under the mutex, so a snapshot
 * taken earlier through Get keeps its old handle and names. Wherever the main name is set, the
 * reporting name is derived from it again, so the two stay a pair.
 */
#include "internal/service/report/db_context.h"

#include "config/config.h"

namespace tarvik::service::report {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string DbContext::ReportTable(std::string_view table) const {
  // The map's transparent comparator looks up a string_view without building a string; a name
  // absent from work falls through to the report table itself.
  if (work)
    if (auto it = work->find(table); it != work->end()) return database::Qualified(pelaporan_name, it->second);
  return database::Qualified(pelaporan_name, table);
}

std::string MainNameOrDefault(std::string_view configured) {
  return configured.empty() ? std::string("bpr_db") : std::string(configured);
}

ContextHolder::ContextHolder(database::Handle db, std::string_view configured_main_name) {
  auto c = std::make_shared<DbContext>();
  c->db = std::move(db);
  c->main_name = MainNameOrDefault(configured_main_name);
  c->pelaporan_name = config::ReportingDatabaseName(c->main_name);
  cur_ = std::move(c);
}

std::shared_ptr<const DbContext> ContextHolder::Get() const {
  std::lock_guard lock(mu_);
  return cur_;
}

void ContextHolder::Reconnect(database::Handle db, std::string_view main_name) {
  // The lock covers the copy as well as the swap: otherwise two changes at once could start from
  // the same context, and the later swap would undo the earlier one.
  std::lock_guard lock(mu_);
  auto c = std::make_shared<DbContext>(*cur_);
  c->db = std::move(db);
  auto name = Trim(main_name);
  if (!name.empty()) {
    c->main_name = std::string(name);
    c->pelaporan_name = config::ReportingDatabaseName(c->main_name);
  }
  cur_ = std::move(c);
}

void ContextHolder::SetDB(database::Handle db) {
  std::lock_guard lock(mu_);
  auto c = std::make_shared<DbContext>(*cur_);
  c->db = std::move(db);
  cur_ = std::move(c);
}

void ContextHolder::SetDBName(std::string_view main_name) {
  auto name = Trim(main_name);
  if (name.empty()) return;
  std::lock_guard lock(mu_);
  auto c = std::make_shared<DbContext>(*cur_);
  c->main_name = std::string(name);
  c->pelaporan_name = config::ReportingDatabaseName(c->main_name);
  cur_ = std::move(c);
}

}  // namespace tarvik::service::report
