// Model files that a test writes, in a station root of its own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/temp_root.h"

namespace plantest {

class ModelFiles {
 public:
  // A plain model file with the text given, below the root's Model folder.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    std::filesystem::path folder = root_.Path() / "Model";
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / (name + ".mdl");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const std::filesystem::path& Root() const { return root_.Path(); }

 private:
  testkit::TempStationRoot root_{"planeditor-test"};
};

// The example of two items: a setting item and a limit item, one entry each.
inline const char* kTwoItems =
    "[COMMON]\r\nNumberOfItem=2\r\n"
    "[TEST_ITEM_0]\r\nNumberOfEntry=1\r\nItemName=Settings\r\n"
    "Entry_0_Name=A\r\nEntry_0_Type=int\r\nEntry_0_Value=5\r\n"
    "[TEST_ITEM_1]\r\nNumberOfEntry=1\r\nItemName=Limits\r\n"
    "Entry_0_Name=B\r\nEntry_0_Type=dBm\r\nEntry_0_Value_LL=-3\r\nEntry_0_Value_UL=3\r\n";

}  // namespace plantest
