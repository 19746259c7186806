// The phone's audio analysis into six values. Apart from the module's other
// sources: the phone library's header, which gives the analysis record, and
// the supply driver's share entry-point names.
#include "audio_analysis.h"

#include "handsetboard.h"

namespace boardverify {

int AnalyzeAudio(moduleframe::DutLibraryWrapper& phone, const char* input, int sampleRate, int value, bool keep,
                 double values[6]) {
  double further = 0.0;
  AudioAnalysisResult record{0.0, 0.0, 0.0, 1, &further};
  const int code = phone.AnalyzeAudio(input, sampleRate, value, keep ? 1 : 0, &values[0], &values[1], &record);
  if (code != 0) return code;
  values[2] = record.dValue3;
  values[3] = record.dValue4;
  values[4] = record.dValue5;
  values[5] = record.nValueCount >= 1 ? further : -999.0;
  return 0;
}

}  // namespace boardverify
