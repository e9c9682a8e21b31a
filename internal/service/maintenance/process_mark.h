// This server process as the bank's MariaDB sees it: a named lock held on a
// connection of its own for as long as the process lives. Work the process
// records as going on carries its tag, so a later start, or another
// installation on the bank, tells work an ended process left open from work
// still going on: the lock of an ended process is free.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

class ProcessMark {
 public:
  // Takes the lock of a fresh random tag on a connection of its own on the
  // server of `like`, kept open (no idle time-out) until the mark goes.
  // Errors: the database's text, or the lock not taken.
  static Result<std::shared_ptr<ProcessMark>> Take(const database::DB& like);

  // "proses <hex>": what a record of work going on carries.
  const std::string& Tag() const { return tag_; }
  // Whether the process whose tag is `tag` has ended: its lock is free. A
  // text that is no tag is never an ended process's.
  static Result<bool> Ended(database::Executor& db, std::string_view tag);

  // The mark of this process once the server took it; null before (and in a
  // test that takes none).
  static std::shared_ptr<ProcessMark> Current();
  static void SetCurrent(std::shared_ptr<ProcessMark> mark);

  ProcessMark(database::Handle db, std::unique_ptr<database::Conn> conn, std::string tag);
  ~ProcessMark();

 private:
  database::Handle db_;
  std::unique_ptr<database::Conn> conn_;
  std::string tag_;
};

}  // namespace tarvik::service
