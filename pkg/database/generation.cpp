/*
 * Keeps one atomic counter; fetch_add returns the old value, hence the added 1.
 */
#include "pkg/database/generation.h"

#include <atomic>

namespace tarvik::database {
namespace {

std::atomic<uint64_t> current{1};

}  // namespace

uint64_t Generation() { return current.load(); }

uint64_t NextGeneration() { return current.fetch_add(1) + 1; }

}  // namespace tarvik::database
