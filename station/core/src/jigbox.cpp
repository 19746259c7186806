// The jig box of a phone position: binding the jig-box control library, the
// start-up self-test and the hand-over's drive.
#include "stationcore/jigbox.h"

#include <cstring>

#include "benchplat/clock.h"
#include "benchplat/prompts.h"
// The library's interface header, by its place in the source tree, so that
// the core builds whichever folders a build configures.
#include "TolvunControl.h"

namespace station {
namespace {

constexpr size_t kAnswerSize = 20;  // eight reply bytes and room for the NUL

bool Contains(const char* answer, std::string_view part) {
  return std::string_view(answer).find(part) != std::string_view::npos;
}

}  // namespace

std::string JigFrame(std::string_view seven) {
  std::string frame(seven.substr(0, 7));
  unsigned sum = 0;
  for (char c : frame) sum += static_cast<unsigned char>(c);
  frame += static_cast<char>(sum & 0xFF);
  return frame;
}

JigBox::~JigBox() {
  entries_ = {};
  if (library_ != nullptr) plat::FreeLibrary(library_);
}

bool JigBox::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (library_ == nullptr) library_ = plat::LoadLibrary(kTolvunLibraryName);
  entries_ = {};
  if (library_ == nullptr) return false;
  auto control = reinterpret_cast<decltype(&TolvunControl)>(plat::GetProcAddress(library_, "TolvunControl"));
  auto controlString =
      reinterpret_cast<decltype(&TolvunControlString)>(plat::GetProcAddress(library_, "TolvunControlString"));
  if (control == nullptr || controlString == nullptr) return false;
  entries_.control = control;
  entries_.controlString = controlString;
  return true;
}

int JigBox::SendFrame(int port, std::string_view seven, char* answer) {
  std::memset(answer, 0, kAnswerSize);
  const std::string frame = JigFrame(seven);
  return entries_.controlString(port, frame.c_str(), answer);
}

bool JigBox::Query(int port, std::string_view seven, std::string_view expected) {
  char answer[kAnswerSize];
  const int result = SendFrame(port, seven, answer);
  return result != 0 && Contains(answer, expected);
}

bool JigBox::SelfTest(int phonePort) {
  bool passed = true;
  bool tellOperator = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entries_.Bound()) return false;

    char answer[kAnswerSize];
    const int version = SendFrame(phonePort, ":S1VER?", answer);
    plat::Sleep(1000);
    if (version == 0) {
      passed = false;
    } else if (!Contains(answer, ":V")) {
      tellOperator = true;
      passed = false;
    }

    for (std::string_view seven : {":S1CFVL", ":S1SOL2", ":S1JGON"}) {
      SendFrame(phonePort, seven, answer);
      plat::Sleep(1000);
    }

    if (!Query(phonePort, ":S1SOL?", ":R1SOL2")) passed = false;
    plat::Sleep(1000);

    SendFrame(phonePort, ":S1MU2F", answer);
    plat::Sleep(1000);
    if (!Query(phonePort, ":S1MUT?", ":R1MUFP")) passed = false;
    plat::Sleep(1000);

    entries_.control(phonePort, kTolvunPaOff);
    entries_.control(phonePort, kTolvunR1Off);
  }
  // Asked for with no lock held.
  if (tellOperator) plat::MessageBox(kJigCheckMessage, "benchdesk", plat::kMbOk);
  return passed;
}

bool JigBox::HandoverDrive(int phonePort) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!entries_.Bound() || phonePort < 1) return false;

  char answer[kAnswerSize];
  bool passed = true;
  SendFrame(phonePort, ":S1SOL2", answer);
  plat::Sleep(500);
  SendFrame(phonePort, ":S1JGON", answer);
  plat::Sleep(500);
  SendFrame(phonePort, ":S1CFVL", answer);
  plat::Sleep(1000);
  if (!Query(phonePort, ":S1SOL?", ":R1SOL2")) passed = false;
  plat::Sleep(500);
  SendFrame(phonePort, ":S1MU2F", answer);
  plat::Sleep(500);
  if (!Query(phonePort, ":S1MUT?", ":R1MUFP")) passed = false;
  plat::Sleep(500);
  entries_.control(phonePort, kTolvunPaOff);
  entries_.control(phonePort, kTolvunR1Off);
  return passed;
}

}  // namespace station
