// The tests' precompiled header: the common one plus GoogleTest, which costs
// about a second in each test file.
#pragma once

#include "cmake/tarvik_pch.h"

#include <gtest/gtest.h>
