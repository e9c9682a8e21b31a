// The SCV computations write on the shared batch writers.
#pragma once

#include "internal/service/report/batch_writer.h"

namespace tarvik::service::scv {

using report::BatchWriter;
using report::LastId;

// Writers of a computation that numbers its rows itself (so the rows keep the
// read's order and ids whichever writer inserts them).
inline constexpr int kNumberedWriters = 4;

}  // namespace tarvik::service::scv
