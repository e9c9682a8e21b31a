// The SCV computations write on the shared batch writers.
#pragma once

#include "internal/service/report/batch_writer.h"
#include "internal/service/report/insert_lanes.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::scv {

using report::BatchWriter;
using report::LastId;

// Writers of a computation that numbers its rows itself (so the rows keep the
// read's order and ids whichever writer inserts them).
inline constexpr int kNumberedWriters = 4;

// The connections the writers insert through, each keeping its statements prepared.
using report::InsertLanes;

}  // namespace tarvik::service::scv
