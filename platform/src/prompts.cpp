// Operator prompts: the host's sink answers; without one the prompt is written
// to standard error and the event log and the box's default button is taken.
#include "benchplat/prompts.h"

#include <cstdio>
#include <span>
#include <string>

#include "benchplat/eventlog.h"
#include "eventlog_internal.h"

namespace plat {
namespace {

internal::SinkSlot<PromptSink>& Sinks() {
  static internal::SinkSlot<PromptSink> slot;
  return slot;
}

int AnswerHeadless(const Prompt& prompt) {
  std::string line = prompt.caption + ": " + prompt.text;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  ReportEvent("benchdesk", EventType::Information, 0, line);
  return DefaultAnswer(prompt.type);
}

}  // namespace

int DefaultAnswer(uint32_t type) {
  static constexpr int kOk[] = {kIdOk};
  static constexpr int kOkCancel[] = {kIdOk, kIdCancel};
  static constexpr int kAbortRetryIgnore[] = {kIdAbort, kIdRetry, kIdIgnore};
  static constexpr int kYesNoCancel[] = {kIdYes, kIdNo, kIdCancel};
  static constexpr int kYesNo[] = {kIdYes, kIdNo};
  static constexpr int kRetryCancel[] = {kIdRetry, kIdCancel};

  std::span<const int> buttons = kOk;
  switch (type & 0xF) {
    case kMbOkCancel: buttons = kOkCancel; break;
    case kMbAbortRetryIgnore: buttons = kAbortRetryIgnore; break;
    case kMbYesNoCancel: buttons = kYesNoCancel; break;
    case kMbYesNo: buttons = kYesNo; break;
    case kMbRetryCancel: buttons = kRetryCancel; break;
    default: break;
  }
  // The default is the first button unless a later one is named; naming a
  // button the box does not have falls back to the first.
  size_t index = 0;
  if ((type & 0xF00) == kMbDefButton2) index = 1;
  if ((type & 0xF00) == kMbDefButton3) index = 2;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

int MessageBox(std::string_view text, std::string_view caption, uint32_t type) {
  Prompt prompt{std::string(text), std::string(caption), type};
  return Sinks().With([&](PromptSink& sink) { return sink.Ask(prompt); }, [&] { return AnswerHeadless(prompt); });
}

PromptSink* SetPromptSink(PromptSink* sink) { return Sinks().Replace(sink); }

}  // namespace plat
