/*
 * Opens a separate handle with another's connection options, replacing only the default database
 * and pool limits.
 */
#include "internal/service/maintenance/own_connection.h"

namespace tarvik::service {

Result<database::Handle> OpenOwnConnection(const database::DB& like, std::string_view database, int connections) {
  // A copy, so the edits below leave `like` as it was.
  database::ConnectOptions o = like.Options();
  o.database = std::string(database);
  o.max_open = connections;
  o.max_idle = connections;
  return database::DB::Open(o);
}

}  // namespace tarvik::service
