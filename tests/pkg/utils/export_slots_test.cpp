#include "pkg/utils/export_slots.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/logger/logger.h"

namespace tarvik::utils {
namespace {

using namespace std::chrono_literals;

// A burst of exports runs at most kExportSlots at once; the others wait their
// turn and then run, none is refused.
TEST(ExportSlotTest, ABurstRunsABoundedNumberAtOnce) {
  std::atomic<int> now{0}, most{0}, done{0}, waited{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < 3 * kExportSlots; ++i)
    burst.emplace_back([&] {
      auto slot = ExportSlot::Take(1min, [&](int running) {
        EXPECT_EQ(running, kExportSlots);
        ++waited;
      });
      ASSERT_TRUE(slot);
      int n = ++now;
      for (int m = most; n > m && !most.compare_exchange_weak(m, n);) {
      }
      std::this_thread::sleep_for(20ms);
      --now;
      ++done;
    });
  for (auto& t : burst) t.join();
  EXPECT_EQ(done, 3 * kExportSlots);
  EXPECT_EQ(most, kExportSlots);
  EXPECT_GT(waited, 0);
  EXPECT_EQ(ExportSlot::Running(), 0);
}

// With every turn held, the next export says it waits, naming how many run,
// and goes on once a turn comes back.
TEST(ExportSlotTest, AnExportWaitingForItsTurnSaysSo) {
  std::string logs;
  logger::SetStderrForTest(&logs);
  std::atomic<int> held{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> holders;
  for (int i = 0; i < kExportSlots; ++i)
    holders.emplace_back([&] {
      auto slot = ExportSlot::Take(1s);
      ++held;
      EXPECT_TRUE(slot);
      while (!release) std::this_thread::sleep_for(1ms);
    });
  while (held < kExportSlots) std::this_thread::sleep_for(1ms);
  std::string told;
  std::thread next([&] {
    auto slot = ExportSlot::Take(1min, [&](int running) {
      told = WaitingText(running);
      release = true;
    });
    EXPECT_TRUE(slot);
  });
  next.join();
  for (auto& h : holders) h.join();
  logger::SetStderrForTest(nullptr);
  EXPECT_EQ(told, "menunggu giliran: 4 ekspor lain sedang berjalan");
  EXPECT_NE(logs.find("Ekspor menunggu giliran: 4 ekspor lain sedang berjalan"), std::string::npos) << logs;
  EXPECT_EQ(ExportSlot::Running(), 0);
}

// A workbook written for a ZIP takes no second turn on the thread that holds
// one, so a full house never waits for itself; an export whose turn never
// comes says why.
TEST(ExportSlotTest, NestedTurnsPassAndAWaitThatRunsOutSaysWhy) {
  std::atomic<bool> release{false};
  std::atomic<int> holding{0};
  std::vector<std::thread> others;
  for (int i = 1; i < kExportSlots; ++i)
    others.emplace_back([&] {
      auto s = ExportSlot::Take(1s);
      ASSERT_TRUE(s);
      ++holding;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  while (holding < kExportSlots - 1) std::this_thread::sleep_for(1ms);
  {
    auto mine = ExportSlot::Take(1s);
    ASSERT_TRUE(mine);
    auto inner = ExportSlot::Take(0ms);
    EXPECT_TRUE(inner) << "a nested turn waited for itself";
    EXPECT_EQ(ExportSlot::Running(), kExportSlots);
    std::thread([] {
      auto late = ExportSlot::Take(50ms);
      ASSERT_FALSE(late);
      EXPECT_EQ(late.error().Message(),
                "server sedang membuat " + std::to_string(kExportSlots) + " berkas lain; coba lagi sebentar lagi");
    }).join();
  }
  release = true;
  for (auto& t : others) t.join();
  EXPECT_EQ(ExportSlot::Running(), 0);
}

}  // namespace
}  // namespace tarvik::utils
