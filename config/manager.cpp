/*
 * Keeps the published configuration and its file together. Merge does the shared work of Preview
 * and UpdateAndSave: it reads the file again, lays the posted keys over it, checks the result and
 * yields both the raw document and the parsed Config. A change is published by swapping the shared
 * pointer current_ under mu_, so a snapshot a reader already holds stays as it was. Merge and
 * ReadStored take no lock themselves: their callers hold mu_, which is not recursive.
 */
#include "config/manager.h"
#include "config/port.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"

using nlohmann::json;

namespace tarvik::config {

Manager::Manager(std::string path, Config cfg)
    : path_(std::move(path)), current_(std::make_shared<const Config>(std::move(cfg))) {}

Result<std::shared_ptr<Manager>> Manager::New(const std::string& path) {
  std::string p = path.empty() ? ResolveConfigPath() : path;
  auto cfg = LoadConfig(p);
  if (!cfg) return Fail(cfg.error());
  // Keeps the resolved path p, so later reads and saves go to the file that was loaded even when
  // path was empty.
  return std::make_shared<Manager>(p, std::move(*cfg));
}

std::shared_ptr<const Config> Manager::GetConfig() const {
  std::shared_lock lock(mu_);
  return current_;
}

// stored is what goes to the file, with the keys Config does not know; cfg is what gets published.
struct Manager::Merged {
  json stored;
  Config cfg;
};

json Manager::ReadStored() const {
  std::ifstream in(osx::Path(path_), std::ios::binary);
  if (!in) return json::object();
  std::ostringstream ss;
  ss << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // reads as an empty document.
  json parsed = json::parse(ss.str(), nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

Result<Manager::Merged> Manager::Merge(const json& updates, const std::set<std::string>* changeable) const {
  json stored = ReadStored();
  const json before = stored;
  if (updates.is_object()) {
    for (auto& [k, v] : updates.items()) {
      // A section's keys left out of the post keep their stored values (a
      // partial save must not drop server.port or a password).
      if (v.is_object() && stored.contains(k) && stored[k].is_object()) {
        // With port 44593 and bpr_name "A" stored, posting only port 8080 leaves port 8080 and
        // bpr_name "A".
        for (auto& [sk, sv] : v.items()) stored[k][sk] = sv;
      } else {
        stored[k] = v;
      }
    }
  }
  // The console account this run uses stays, even where the file lost it.
  if (!stored.contains(kConsoleAccountKey) && !(current_->sql_console == ConsoleAccountConfig{}))
    stored[kConsoleAccountKey] =
        json{{"user", current_->sql_console.user}, {"password", current_->sql_console.password}};
  std::string compact;
  // dump throws on a string that is not valid UTF-8, so such a post fails here, before the file is
  // touched.
  try {
    compact = stored.dump();
  } catch (const json::exception& e) {
    return Fail(fmt::Errorf("gagal serialize config: %w", Error(e.what())));
  }
  auto cfg = ConfigFromJSON(json::parse(compact));
  if (!cfg) return Fail(fmt::Errorf("format config tidak valid: %w", cfg.error()));
  // The main name needs room for the 10 characters of "_pelaporan": at most 54 are accepted, as 54
  // + 10 = 64.
  for (auto [db, room] : {std::pair{&cfg->database_main, kMainSuffixRoom}, std::pair{&cfg->database_sys, size_t{0}},
                          std::pair{&cfg->database_ckpn, size_t{0}}}) {
    if (auto why = DatabaseNameProblem(db->name, room); !why.empty())
      return Fail(
          Error(fmt::Sprintf("nama database %q tidak dapat dipakai: %s", db->name, why)).WithKind(ErrorKind::Invalid));
  }
  // A posted port is checked as typed; one the file already held is the load's to mend.
  if (auto s = updates.find("server"); updates.is_object() && s != updates.end() && s->is_object() && s->contains("port"))
    if (auto why = ServerPortProblem(cfg->server.port); !why.empty())
      return Fail(Error(why).WithKind(ErrorKind::Invalid));
  if (changeable && updates.is_object()) {
    // Compared after the merge: a posted section that repeats the stored values
    // (the UI posts everything it shows) changes nothing.
    for (auto& [k, v] : updates.items()) {
      if (changeable->contains(k)) continue;
      // A key the file lacked counts as changed, and only its own top-level entry admits it:
      // "server.port" does not let a post create the server section.
      if (before.contains(k) && before[k] == stored[k]) continue;
      // A section of which only keys named "<section>.<key>" changed.
      bool allowed = before.contains(k) && before[k].is_object() && stored[k].is_object();
      // allowed is tested first, because the const before[k] may only be read with a key it holds.
      // With just "server.port" changeable, a new port passes and a new bpr_name is refused.
      for (auto& [sk, sv] : stored[k].items())
        if (allowed && (!before[k].contains(sk) || before[k][sk] != sv)) allowed = changeable->contains(k + "." + sk);
      if (allowed)
        for (auto& [sk, sv] : before[k].items())
          if (!stored[k].contains(sk)) allowed = false;
      if (!allowed) return Fail(fmt::Errorf("bagian %q tidak boleh diubah", k).WithKind(ErrorKind::Forbidden));
    }
  }
  return Merged{std::move(stored), std::move(*cfg)};
}

Result<std::shared_ptr<const Config>> Manager::Preview(const json& updates,
                                                       const std::set<std::string>* changeable) const {
  std::shared_lock lock(mu_);
  auto m = Merge(updates, changeable);
  if (!m) return Fail(m.error());
  return std::make_shared<const Config>(std::move(m->cfg));
}

Status Manager::SetConsoleAccount(const ConsoleAccountConfig& account) {
  std::unique_lock lock(mu_);
  auto next = std::make_shared<Config>(*current_);
  next->sql_console = account;
  current_ = next;
  json stored = ReadStored();
  stored[kConsoleAccountKey] = json{{"user", account.user}, {"password", account.password}};
  if (auto w = WriteConfigFile(path_, stored.dump(2)); !w)
    return Fail(fmt::Errorf("gagal menulis file config %s: %w", path_, w.error()));
  return {};
}

bool Manager::ReloadConsoleAccount() {
  std::unique_lock lock(mu_);
  const json stored = ReadStored();
  auto it = stored.find(kConsoleAccountKey);
  if (it == stored.end() || !it->is_object()) return false;
  // A missing or non-string field reads as empty, so get cannot throw and the check below turns
  // down a half-filled account.
  auto text = [&](const char* key) {
    auto v = it->find(key);
    return v != it->end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  ConsoleAccountConfig account{text("user"), text("password")};
  if (account.user.empty() || account.password.empty() || account == current_->sql_console) return false;
  auto next = std::make_shared<Config>(*current_);
  next->sql_console = std::move(account);
  current_ = next;
  return true;
}

Result<std::shared_ptr<const Config>> Manager::UpdateAndSave(const json& updates,
                                                             const std::set<std::string>* changeable) {
  // Held from the read to the publish: two saves working from the same file contents would lose
  // one another's keys.
  std::unique_lock lock(mu_);
  auto merged = Merge(updates, changeable);
  if (!merged) return Fail(merged.error());
  json& stored = merged->stored;
  auto& cfg = merged->cfg;
  std::string pretty;
  try {
    pretty = stored.dump(2);
  } catch (const json::exception& e) {
    return Fail(fmt::Errorf("gagal formatting JSON config: %w", Error(e.what())));
  }
  if (auto w = WriteConfigFile(path_, pretty); !w) {
    return Fail(fmt::Errorf("gagal menulis file config %s: %w", path_, w.error()));
  }
  // Publishing comes last, so a failed write leaves the old document current; SetConsoleAccount
  // publishes first.
  current_ = std::make_shared<const Config>(std::move(cfg));
  return current_;
}

}  // namespace tarvik::config
