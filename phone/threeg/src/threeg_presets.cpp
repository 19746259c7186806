// The TX continuous-mode presets and the TX table reads (threeg_presets.h).
#include "threeg_presets.h"

#include <strings.h>

#include <cstring>

namespace handsetthreeg {

// Built on the first call and kept until the program ends, so the pointers FindTxPreset hands out
// stay valid. The entry with the empty mode text matches an empty mode and sends an empty signal
// field.
const std::vector<TxPreset>& TxPresets() {
  static const std::vector<TxPreset> presets = {
      {"WCDMA", true, "1", {}},
      {"Sinus", true, "0", {}},
      {"Square", true, "3", {}},
      {"", false, "", {}},
      {"EUL_Case1", false, "1", {"TX3E=4,2,6,26\r", "TX3C=256,64,0,0,8,11,15\r", "TX3H=64,1,5,8\r", "TX3R=5\r"}},
      {"EUL_Case2", false, "1", {"TX3E=4,2,8,18\r", "TX3C=256,64,0,0,8,6,15\r", "TX3H=64,1,5,8\r", "TX3R=5\r"}},
      {"HSDPA", false, "2", {"TX3H=,,,%i\r", "TX3C=,,,,,%i,%i\r"}},
  };
  return presets;
}

const TxPreset* FindTxPreset(const char* mode) {
  if (!mode) return nullptr;
  for (const TxPreset& preset : TxPresets())
    if (preset.anyCase ? strcasecmp(mode, preset.mode) == 0 : std::strcmp(mode, preset.mode) == 0) return &preset;
  return nullptr;
}

int SetTxContinuousMode(CudDutMethods& m, const char* method, int channel, const char* mode, const std::string& tail,
                        int e, int f, int g) {
  const TxPreset* preset = FindTxPreset(mode);
  if (!preset) return m.Fail(method, 200, "Invalid modulation type.", "");
  if (int code = m.Exchange(method, "WTXC=" + std::to_string(channel) + "," + preset->signal + tail)) return code;
  // The fields of the follow-ups, in order: g, then e and f.
  const int fields[] = {g, e, f};
  // Runs on across all follow-ups. With e=1, f=2 and g=3, HSDPA sends "TX3H=,,,3\r" and then
  // "TX3C=,,,,,1,2\r".
  size_t next = 0;
  for (const std::string& followUp : preset->followUps) {
    std::string command;
    for (size_t at = 0; at < followUp.size(); ++at) {
      // The bound keeps the index inside the three fields; a further "%i" would be copied as plain
      // text.
      if (followUp.compare(at, 2, "%i") == 0 && next < 3) {
        command += std::to_string(fields[next++]);
        ++at;
      } else {
        command += followUp[at];
      }
    }
    // The first failure ends the sequence, and the commands already sent stay in effect.
    if (int code = m.Exchange(method, command)) return code;
  }
  return 0;
}

int GetTxTableDouble(CudDutMethods& m, int table, double* values) {
  const char* method = "GetTxTableDouble";
  if (int code = m.ReadRealArray(method, Format("TTRO=0,%i\r", table), values)) return code;
  if (table != 9) return 0;
  int item = 0;
  // The table is already in the caller's array here, so a failure leaves it filled but unscaled.
  if (int code = m.ReadInts(method, "GDRE=0,935\r", &item, 1)) return code;
  // A raw 32 becomes 1.0 when the item is 1 and 2.0 otherwise.
  const double scale = item == 1 ? 0.03125 : 0.0625;
  for (int i = 0; i < 87; ++i) values[i] *= scale;
  return 0;
}

int GetTxTableGDFormat(CudDutMethods& m, char* text, int* length) {
  const char* method = "GetTxTableGDFormat";
  char line[CudDutMethods::kAnswerRoom] = {};
  // Takes the first line off the link, so that Receive gets only the block after it.
  if (int code = m.Zirovodur()->SendReceiveUntilLF("TTRO=4\r", line, sizeof line)) return m.Reported(method, code);
  if (int code = m.Zirovodur()->Receive(text, length)) return m.Reported(method, code);
  if (*length > 0) {
    // Copied by length, so the search does not depend on a terminator. Without ", OK" the text and
    // length stay as received.
    const std::string block(text, static_cast<size_t>(*length));
    const size_t ok = block.find(", OK");
    if (ok != std::string::npos) {
      text[ok] = '\0';
      *length = static_cast<int>(ok);
    }
  }
  return 0;
}

}  // namespace handsetthreeg
