// The common test module's stand-in for the module-binding tests. Like the
// module, it sets a DUT up once: a second utmSetup of the same DUT without
// utmCleanup fails ("The DutNo has already been initialized").
#include <mutex>
#include <set>

#include "fake_record.h"
#include "sharedsteps.h"

namespace {
std::mutex g_duts_mutex;
std::set<int> g_duts;
}  // namespace

extern "C" {

int utmSetup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const sharedsteps::SetupIndata*>(indata);
  int code = fake::Call("utmSetup", params,
                        fake::Fields()("DutNo", in->DutNo)("NumberOfDuts", in->NumberOfDuts)(
                            "NumberOfSerialChannels", in->NumberOfSerialChannels)("ShowMessageBox", in->ShowMessageBox)(
                            "UseFixture", in->UseFixture)("UsePowerSupplyVbat", in->UsePowerSupplyVbat)(
                            "UsePowerSupplyDCIO", in->UsePowerSupplyDCIO)("UartVoltage", in->UartVoltage)(
                            "FlashVppBootVoltage", in->FlashVppBootVoltage)("FlashVppStartVoltage", in->FlashVppStartVoltage)(
                            "ControllerName", in->ControllerName)("PowerSupplyVbatName", in->PowerSupplyVbatName)(
                            "PowerSupplyDCIOName", in->PowerSupplyDCIOName)("SwitchName", in->SwitchName)(
                            "DutCommonName", in->DutCommonName)("ControllerFileName", in->ControllerFileName)(
                            "PowerSupplyVbatFileName", in->PowerSupplyVbatFileName)(
                            "PowerSupplyDCIOFileName", in->PowerSupplyDCIOFileName)("SwitchFileName", in->SwitchFileName)(
                            "DutCommonFileName", in->DutCommonFileName));
  if (code != 0) return code;
  std::lock_guard<std::mutex> lock(g_duts_mutex);
  return g_duts.insert(in->DutNo).second ? 0 : kUtmInvalidArgument;
}

int utmCleanup(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const sharedsteps::DutIndata*>(indata);
  const int code = fake::Call("utmCleanup", params, fake::Fields()("DutNo", in->DutNo));
  std::lock_guard<std::mutex> lock(g_duts_mutex);
  g_duts.erase(in->DutNo);
  return code;
}

int utmSetComSettings(void* indata, void* outdata, SystemParams* params) {
  FAKE_ENTER(indata, outdata, params);
  const auto* in = static_cast<const sharedsteps::SetComSettingsIndata*>(indata);
  return fake::Call("utmSetComSettings", params,
                    fake::Fields()("DutNo", in->DutNo)("SerialChannel", in->SerialChannel)("Baudrate", in->Baudrate)(
                        "DataBits", in->DataBits)("StopBits", in->StopBits)("Parity", in->Parity)("Timeout", in->Timeout));
}

FAKE_PLAIN(utmStartDutCtsOn)
FAKE_PLAIN(utmShutdownAndPowerOffDut)
FAKE_PLAIN(utmChangeTimeouts)
FAKE_PLAIN(utmSendItpCommand)
FAKE_PLAIN(utmSendReceiveItpCommand)
FAKE_PLAIN(utmMeasureCurrent)
FAKE_PLAIN(utmSetTimeout)
FAKE_PLAIN(utmSetVbat)
FAKE_PLAIN(utmSetVbatCurrentLimit)
FAKE_PLAIN(utmSendReceiveDutRaw)
FAKE_PLAIN(utmSendDutRaw)
FAKE_PLAIN(utmReceiveDutRaw)
FAKE_PLAIN(utmClearDevice)
}
