/*
 * Follows the cause chain from the outermost error inwards; the first matching kind or non-zero
 * server code ends the search.
 */
#include "pkg/errors/error.h"

namespace tarvik {

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

unsigned Error::ServerCode() const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->server_code_ != 0) return e->server_code_;
  }
  return 0;
}

}  // namespace tarvik
