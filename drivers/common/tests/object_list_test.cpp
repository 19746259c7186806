#include "driverframe/object_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Thing {
  int n;
};

TEST(DriverFrameObjectList, SharesOneEntryPerIdAndSlotAndCountsHandles) {
  driverframe::CObjectList<Thing> list;
  Thing a{1}, b{2};
  ASSERT_EQ(list.Add(&a, "PS1", 1), 0);
  ASSERT_EQ(list.Add(&a, "ps1", 1), 0);  // the same instrument, another case
  ASSERT_EQ(list.Add(&b, "PS1", 2), 0);  // another slot is another instrument

  EXPECT_EQ(list.Find("PS1", 1), &a);
  EXPECT_EQ(list.Find("Ps1", 1), nullptr);  // another case, and not the last entry
  EXPECT_EQ(list.Find("PS1", 2), &b);
  EXPECT_EQ(list.Find("PS1", -1), nullptr);
  EXPECT_EQ(list.Find("PS10", 1), nullptr);
  EXPECT_EQ(list.GetCount(&a), 2);
  EXPECT_EQ(list.GetCount(&b), 1);

  EXPECT_EQ(list.Remove(&a), 1);
  EXPECT_EQ(list.Remove(&a), 0);  // entry gone: the caller frees the object
  EXPECT_EQ(list.Find("PS1", 1), nullptr);
  EXPECT_EQ(list.GetCount(&a), 0);
  EXPECT_EQ(list.Remove(&a), -1);  // not listed
  EXPECT_EQ(list.Find("PS1", 2), &b);
}

// Matching walks to the first identical id or to the last entry and compares
// only that one without regard to case.
TEST(DriverFrameObjectList, CaseFreeMatchOnlyAtTheEntryTheWalkReaches) {
  driverframe::CObjectList<Thing> list;
  Thing first{1}, second{2}, third{3};
  ASSERT_EQ(list.Add(&first, "PS1", -1), 0);
  ASSERT_EQ(list.Add(&second, "PS2", -1), 0);

  struct Case {
    const char* id;
    Thing* found;
  };
  const Case cases[] = {
      {"PS1", &first},   // identical: found wherever it stands
      {"PS2", &second},  // identical and last
      {"ps2", &second},  // differs in case from the last entry: shared
      {"ps1", nullptr},  // differs in case from an earlier entry: not the same
  };
  for (const Case& c : cases) EXPECT_EQ(list.Find(c.id, -1), c.found) << c.id;

  // Add follows the same walk: "ps1" gets an entry of its own.
  ASSERT_EQ(list.Add(&third, "ps1", -1), 0);
  EXPECT_EQ(list.GetCount(&first), 1);
  EXPECT_EQ(list.GetCount(&third), 1);
  EXPECT_EQ(list.Find("ps1", -1), &third);
  EXPECT_EQ(list.Find("PS1", -1), &first);
  EXPECT_EQ(list.Find("Ps1", -1), &third);  // the last entry now, reached by the walk
  EXPECT_EQ(list.Find("ps2", -1), nullptr);  // no longer the last entry
}

TEST(DriverFrameObjectList, ConcurrentAddAndRemoveKeepTheCount) {
  driverframe::CObjectList<Thing> list;
  Thing a{1};
  ASSERT_EQ(list.Add(&a, "PS1", -1), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        list.Add(&a, "PS1", -1);
        list.Remove(&a);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.GetCount(&a), 1);
}

}  // namespace
