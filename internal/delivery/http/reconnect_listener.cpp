/*
 * Moves long-lived holders of a database handle onto the new connections after a reconnect.
 * Holders register callbacks through AddMain and AddSys, and the function made by Listener later
 * runs them, the main ones first. One mutex guards both lists and stays held while the callbacks
 * run, so a callback must not register another holder.
 */
#include "internal/delivery/http/reconnect_listener.h"

#include "config/manager.h"
#include "pkg/logger/logger.h"

namespace tarvik::http {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::shared_ptr<ConnectionHolders> NewConnectionHolders() {
  auto h = std::make_shared<ConnectionHolders>();
  // Listener copies this weak pointer, so an object made without this step would yield a listener
  // that does nothing.
  h->self_ = h;
  return h;
}

void ConnectionHolders::AddMain(int order, MainUpdate update) {
  std::lock_guard lock(mu_);
  main_.emplace(order, std::move(update));
}

void ConnectionHolders::AddSys(SysUpdate update) {
  std::lock_guard lock(mu_);
  sys_.push_back(std::move(update));
}

database::DBPool::Listener ConnectionHolders::Listener(std::shared_ptr<config::Manager> cfg) {
  // Weak: a pool that outlives the router (tests) must not keep it alive.
  std::weak_ptr<ConnectionHolders> weak = self_;
  return [weak, cfg](const database::Handle& main, const database::Handle& sys, const database::Handle&) {
    if (auto self = weak.lock()) self->Update(cfg, main, sys);
  };
}

void ConnectionHolders::Update(const std::shared_ptr<config::Manager>& cfg, const database::Handle& main,
                               const database::Handle& sys) {
  std::string name = Trim(cfg->GetConfig()->database_main.name);
  std::lock_guard lock(mu_);
  // An empty handle skips its group, whose holders then keep their present connection.
  if (main) {
    logger::Printf("🔄 Memperbarui pointer database aktif (`%s`) ke seluruh service pelaporan & worker...", name);
    for (auto& [order, update] : main_) update(main, name);
    logger::Printf("✅ Pointer database `%s` berhasil diperbarui ke seluruh modul.", name);
  }
  if (sys)
    for (auto& update : sys_) update(sys);
}

}  // namespace tarvik::http
