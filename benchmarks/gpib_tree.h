// The bus server's tree for a benchmark on the GPIB board library stand-in:
// one CGpibNi board and one instrument on it.
#pragma once

#include <string>

#include "benchplat/registry.h"

inline bool WriteGpibTree(int boardId, const std::string& instrument, int address) {
  plat::Registry hklm("HKEY_LOCAL_MACHINE");
  return hklm.Edit([&](plat::RegKey& hive) {
           hive.Delete("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& root = hive.Create("SOFTWARE\\Valmorin\\busbroker");
           plat::RegKey& board = root.Create("BusDevice").Create("Gpib");
           board.SetValue(plat::RegValue::Dword("BoardId", boardId));
           board.SetValue(plat::RegValue::String("Class", "CGpibNi"));
           plat::RegKey& tester = root.Create("Instrument").Create(instrument);
           tester.SetValue(plat::RegValue::Dword("Address", address));
           tester.SetValue(plat::RegValue::Dword("SecondaryAddress", 0));
           tester.SetValue(plat::RegValue::String("BusDevice", "Gpib"));
           return true;
         }) == plat::RegStatus::Ok;
}
