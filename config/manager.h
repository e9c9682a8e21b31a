// Holds the path of config.json and the current configuration.
#pragma once

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "pkg/errors/error.h"

namespace tarvik::config {

// Safe for concurrent use. GetConfig hands out the published document, which is
// never changed afterwards; a save publishes a new one.
class Manager {
 public:
  // Loads the file at path (empty: ResolveConfigPath()). Fails with LoadConfig's error.
  static Result<std::shared_ptr<Manager>> New(const std::string& path = "");

  std::shared_ptr<const Config> GetConfig() const;
  const std::string& GetFilePath() const { return path_; }

  // Merges the posted keys into the stored file: a posted section (object)
  // replaces only the keys it names; other values replace the stored ones;
  // keys unknown to Config are kept. Validates, writes the file (owner-only), and
  // publishes the new document. Only this file: a template beside the program
  // or in the working folder is read at a first start, never written, so no
  // password lands in a copy the package replaces or others can read. On error nothing in memory has changed.
  // `changeable`, when given, names the only top-level keys this save may change
  // (or "<key>.<subkey>": that one key of a section):
  // a post that would change any other fails with ErrorKind::Forbidden, after the
  // validation and before anything is written.
  Result<std::shared_ptr<const Config>> UpdateAndSave(const nlohmann::json& updates,
                                                      const std::set<std::string>* changeable = nullptr);
  // The document UpdateAndSave would publish for the same arguments, with the
  // same errors; nothing is written or published.
  Result<std::shared_ptr<const Config>> Preview(const nlohmann::json& updates,
                                                const std::set<std::string>* changeable = nullptr) const;
  // Sets the console account in the file (its other keys as they are) and in
  // the current document. On a write failure the current document still takes
  // it, so this run can use it; the error says why the file did not.
  Status SetConsoleAccount(const ConsoleAccountConfig& account);
  // Publishes the console account as the file now holds it (the IT person who
  // made the account writes the password he chose there). True when it
  // differs from the current one and is complete.
  bool ReloadConsoleAccount();

  Manager(std::string path, Config cfg);

 private:
  struct Merged;
  // The file's document with `updates` merged in, validated; the caller holds mu_.
  Result<Merged> Merge(const nlohmann::json& updates, const std::set<std::string>* changeable) const;
  nlohmann::json ReadStored() const;

  mutable std::shared_mutex mu_;
  std::string path_;
  std::shared_ptr<const Config> current_;
};

}  // namespace tarvik::config
