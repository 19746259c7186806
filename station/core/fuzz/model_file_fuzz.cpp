// Random plain model files through ReadModelFile: whatever the file holds, the
// read ends with a result, keeps every count inside its table and deletes the
// plain copy.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchplat/eventlog.h"
#include "benchplat/paths.h"
#include "stationcore/model_file.h"

namespace {

class QuietEvents : public plat::EventSink {
 public:
  void OnEvent(const plat::EventRecord&) override {}
};

// The lambda runs once per process, so all inputs share one folder and the station root is set
// before the first read.
const std::filesystem::path& Root() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "stationcore-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's within pattern and returns that same buffer, which path copies.
    std::filesystem::path path = mkdtemp(pattern.data());
    plat::SetStationRoot(path);
    std::filesystem::create_directories(path / "drive_c" / "Program Files" / "Win32");
    // Static because the sink is registered by address and must outlive this lambda.
    static QuietEvents events;
    plat::SetEventSink(&events);
    return path;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path plain = Root() / "drive_c" / "Program Files" / "Win32" / "FUZZ_M_V01.edl";
  {
    // The enclosing block closes the stream, so all bytes are in the file before ReadModelFile
    // opens it.
    std::ofstream stream(plain, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  station::ModelReadOptions options;
  options.modelName = "FUZZ_M_V01";
  options.lineMode = true;
  // The first byte's lowest bit picks the position: '[' is 0x5B and gives 1. Empty input also
  // gives 1.
  options.workPosition = size > 0 ? data[0] & 1 : 1;
  station::ModelFile model;
  const int result = station::ReadModelFile(options, model);
  // A failed read must leave an error text.
  if (result != station::kModelRead && model.Error().empty()) abort();
  if (std::filesystem::exists(plain)) abort();
  if (model.WcdmaLoss().count < 0 || model.WcdmaLoss().count > station::kWcdmaLossRoom) abort();
  // The cast is sound because a negative count has already aborted above.
  if (model.WcdmaLoss().loss1P.size() != static_cast<size_t>(model.WcdmaLoss().count)) abort();
  if (model.GsmUplinkLoss().count > station::kGsmLossRoom) abort();
  for (int k = 0; k < station::kSequenceLength; ++k) {
    if (model.Sequence().sleepMs[k] < 0) abort();
  }
  return 0;
}
