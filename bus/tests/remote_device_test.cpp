// The remote device's own error text, which no call of CBusBroker reaches.
#include <gtest/gtest.h>

#include <string>

#include "remoteservice.h"

namespace {

TEST(RemoteDevice, GetErrorTextIsCutToTheRoomAndARoomBelowOneWritesNothing) {
  struct Case {
    int length;
    std::string expected;
  } cases[] = {{-1, "untouched"}, {0, "untouched"}, {1, ""}, {5, "No e"}, {24, "No error text available"},
               {100, "No error text available"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[100] = "untouched";
    CBusBrokerService device;
    device.GetErrorText(buffer, c.length);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
}

}  // namespace
