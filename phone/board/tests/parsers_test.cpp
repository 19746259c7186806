// The answer parsers of the baseband library on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "board_methods.h"
#include "dutskeleton/thread_error_store.h"

using handsetboard::CudDutMethods;

namespace {

TEST(Parsers, GetIntParametersReadsEachPieceByItsPrefix) {
  struct Case {
    const char* text;
    int max;
    int code;
    std::vector<int> values;
    int last;
    const char* message;  // stored, or null
  };
  for (const Case& c : {Case{"0x1A,12,015", 10, 0, {26, 12, 13}, 2, nullptr},
                        Case{"7,,9", 10, 0, {7, 9}, 1, nullptr},
                        Case{"5a,-3", 10, 0, {5, -3}, 1, nullptr},
                        Case{"1,2,3", 2, 0, {1, 2}, 1, nullptr},
                        Case{"0xFFFFFFFF", 1, 0, {-1}, 0, nullptr},
                        Case{"", 10, 0, {}, -99, nullptr},
                        Case{"7,abc", 10, 300, {7}, -99, "unexpected response: 7"},
                        Case{",,", 10, 300, {}, -99, "unexpected response: ,,"}}) {
    SCOPED_TRACE(c.text);
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    int values[10] = {};
    int last = -99;
    char stored[128] = "";
    dutskeleton::TakeThreadError(nullptr, 0, nullptr, 0);
    EXPECT_EQ(CudDutMethods::GetIntParameters(text.data(), values, c.max, &last), c.code);
    EXPECT_EQ(std::vector<int>(values, values + c.values.size()), c.values);
    if (c.code == 0) {
      EXPECT_EQ(last, c.last);
    }
    dutskeleton::TakeThreadError(stored, sizeof stored, nullptr, 0);
    EXPECT_STREQ(stored, c.message ? c.message : "");
  }
  int value;
  EXPECT_EQ(CudDutMethods::GetIntParameters(nullptr, &value, 1), 200);
}

TEST(Parsers, GetCharactersWritesEachWordAtItsIndex) {
  struct Case {
    const char* text;
    int count;
    const char* result;
  };
  for (const Case& c : {Case{"1,0,1", 3, "101"}, Case{"1,0,1", 2, "10"}, Case{"ab,cd", 2, "ac"}, Case{"ab,cd", 5, "acd"},
                        Case{"x", 0, "####"}}) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.count));
    char out[8];
    std::memset(out, '#', sizeof out);
    out[4] = '\0';
    EXPECT_EQ(CudDutMethods::GetCharacters(c.text, out, c.count), 0);
    EXPECT_STREQ(out, c.result);
  }
  char out[4];
  EXPECT_EQ(CudDutMethods::GetCharacters(nullptr, out, 1), 200);
  EXPECT_EQ(CudDutMethods::GetCharacters("a, ,b", out, 3), 200) << "a piece that reads no word";
}

TEST(Parsers, HexAndRealLists) {
  std::vector<int> hex;
  EXPECT_EQ(CudDutMethods::ParseHexList("1F,0x0A,ff", hex), 0);
  EXPECT_EQ(hex, (std::vector<int>{31, 10, 255}));
  hex.clear();
  EXPECT_EQ(CudDutMethods::ParseHexList("3,zz,4", hex), -1);
  EXPECT_EQ(hex, (std::vector<int>{3})) << "the values before the piece that reads nothing";

  std::vector<double> reals;
  CudDutMethods::ParseDoubleList("1.5,inf,-2e3,x", reals);
  ASSERT_EQ(reals.size(), 4u);
  EXPECT_EQ(reals[0], 1.5);
  EXPECT_TRUE(std::isinf(reals[1]) && reals[1] > 0);
  EXPECT_EQ(reals[2], -2000.0);
  EXPECT_EQ(reals[3], 0.0);
}

}  // namespace
