#include "pkg/utils/export_slots.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/logger/logger.h"
#include "pkg/utils/download_scope.h"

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

// Downloads waiting for a turn know where they stand and get their turns in the
// order they came, each told only to its own session; a record goes when its
// turn comes or its wait runs out, and an id no download can have is never kept.
TEST(ExportSlotTest, WaitingDownloadsKnowTheirPlaceInTheOrderTheyCame) {
  std::vector<std::atomic<bool>> release(kExportSlots);
  std::atomic<int> held{0};
  std::vector<std::thread> holders;
  for (int i = 0; i < kExportSlots; ++i)
    holders.emplace_back([&, i] {
      auto slot = ExportSlot::Take(1s);
      EXPECT_TRUE(slot);
      ++held;
      while (!release[i]) std::this_thread::sleep_for(1ms);
    });
  while (held < kExportSlots) std::this_thread::sleep_for(1ms);

  std::mutex mu;
  std::vector<std::string> order;
  std::atomic<int> queued{0};
  std::atomic<bool> done{false};
  // Returns once the new export waits in the queue.
  auto wait_as = [&](std::string owner, std::string id, std::chrono::milliseconds wait) {
    const int before = queued;
    std::thread t([&, owner, id, wait] {
      DownloadScope scope(owner, id);
      auto slot = ExportSlot::Take(wait, [&](int) { ++queued; });
      if (!slot) return;
      {
        std::lock_guard lk(mu);
        order.push_back(id);
      }
      while (!done) std::this_thread::sleep_for(1ms);
    });
    while (queued == before) std::this_thread::sleep_for(1ms);
    return t;
  };
  auto turns = [&] {
    std::lock_guard lk(mu);
    return order.size();
  };
  std::thread first = wait_as("sesi-a", "unduhan-01", 1min);
  std::thread second = wait_as("sesi-b", "unduhan-02", 1min);
  // A wait that runs out leaves no record behind.
  wait_as("sesi-a", "unduhan-03", 20ms).join();
  EXPECT_FALSE(DownloadScope::WaitingOf("sesi-a", "unduhan-03"));
  // Nor does a request whose id no download can have.
  std::thread unnamed = wait_as("sesi-a", "x'--", 1min);

  struct Case {
    std::string owner, id;
    std::optional<std::string> told;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"sesi-a", "unduhan-01", "Urutan ke-1 dalam antrean ekspor; 4 ekspor lain sedang berjalan"},
      {"sesi-b", "unduhan-02", "Urutan ke-2 dalam antrean ekspor; 4 ekspor lain sedang berjalan"},
      {"sesi-b", "unduhan-01", std::nullopt},  // another session's
      {"",       "unduhan-01", std::nullopt},  // no session
      {"sesi-a", "unduhan-09", std::nullopt},  // never asked
      {"sesi-a", "x'--",       std::nullopt},  // no download's id
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(DownloadScope::WaitingOf(c.owner, c.id), c.told) << c.owner << " " << c.id;
  EXPECT_EQ(DownloadScope::Records(), 2u);

  // Each turn given back goes to the oldest waiting; the next moves up.
  release[0] = true;
  while (turns() < 1) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(DownloadScope::WaitingOf("sesi-a", "unduhan-01"));
  EXPECT_EQ(DownloadScope::WaitingOf("sesi-b", "unduhan-02"),
            "Urutan ke-1 dalam antrean ekspor; 4 ekspor lain sedang berjalan");
  for (int i = 1; i < kExportSlots; ++i) {
    release[i] = true;
    while (turns() < std::min<size_t>(i + 1, 3)) std::this_thread::sleep_for(1ms);
  }
  for (auto& h : holders) h.join();
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(order, (std::vector<std::string>{"unduhan-01", "unduhan-02", "x'--"}));
  }
  EXPECT_EQ(DownloadScope::Records(), 0u);
  done = true;
  first.join();
  second.join();
  unnamed.join();
  EXPECT_EQ(ExportSlot::Running(), 0);
}

}  // namespace
}  // namespace tarvik::utils
