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

  EXPECT_EQ(list.Find("Ps1", 1), &a);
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
