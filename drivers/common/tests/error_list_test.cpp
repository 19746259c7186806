#include "driverframe/error_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DriverFrameErrorList, TakesOldestFirstAndCutsToTheBuffer) {
  driverframe::CErrorList list;
  list.Add(4, "first");
  list.Add(5, std::string(2000, 'x'));
  list.Add(6, "third");

  int code = -1;
  char text[driverframe::CErrorList::kTextSize];
  list.Take(&code, text);
  EXPECT_EQ(code, 4);
  EXPECT_STREQ(text, "first");

  list.Take(&code, text);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(std::string(text), std::string(1023, 'x'));

  char small[4];
  list.Take(&code, small, sizeof small);
  EXPECT_EQ(code, 6);
  EXPECT_STREQ(small, "thi");

  list.Take(&code, text);  // empty: code 0, empty text
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(text, "");
}

TEST(DriverFrameErrorList, TakeAllEmptiesTheList) {
  driverframe::CErrorList list;
  list.Add(4, "a");
  list.Add(4, "b");
  auto items = list.TakeAll();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "a");
  EXPECT_EQ(items[1].text, "b");
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
