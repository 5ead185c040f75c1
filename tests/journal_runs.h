// Runs a scenario again and again, each time on a fresh simulated Mac, and expects the same journal.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/sim/journal.h"

namespace tolka {

// `scenario` builds its own world, plays the scenario and returns the world's journal.
inline void expectTheSameJournalEveryRun(int runs, const std::function<std::vector<sim::JournalEntry>()>& scenario) {
  const std::vector<sim::JournalEntry> first = scenario();
  for (int run = 1; run < runs; ++run) {
    const std::vector<sim::JournalEntry> journal = scenario();
    ASSERT_EQ(journal.size(), first.size()) << "run " << run;
    for (std::size_t i = 0; i < journal.size(); ++i) {
      ASSERT_TRUE(journal[i] == first[i]) << "run " << run << ", entry " << i;
    }
  }
}

}  // namespace tolka
