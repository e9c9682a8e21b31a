#include "tests/internal/delivery/http/road_invariants.h"

#include <gtest/gtest.h>

namespace tarvik::road {

void CheckObox(const Bank& bank) { (void)bank; }

}  // namespace tarvik::road
