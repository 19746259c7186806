#include "moduleframe/binder.h"

#include <cstring>

#include "benchplat/prompts.h"

namespace moduleframe {

namespace {

// "%s" in `text` replaced by `argument`; no other conversion is looked at.
std::string Fill(const char* text, const char* argument) {
  std::string out = text ? text : "";
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, argument ? argument : "");
  return out;
}

}  // namespace

Binder::Binder(ErrorMessageCallback callback, const BinderRules& rules, const char* const* names, size_t count)
    : callback_(callback), rules_(rules), names_(names), count_(count), slots_(count, nullptr) {}

Binder::~Binder() { FreeLibrary(); }

int Binder::Load(const char* fileName) {
  const bool given = fileName != nullptr && (*fileName != '\0' || !rules_.emptyNameIsDefault);
  const char* name = given ? fileName : rules_.defaultFile;
  if (name == nullptr) {
    fileName_.clear();
    if (rules_.noFileText) Report(rules_.noFileText);
    return rules_.noFileCode;
  }
  fileName_.assign(name, strnlen(name, kFileNameSize - 1));
  plat::LibraryHandle library = plat::LoadLibrary(fileName_);
  if (library == nullptr) {
    Report(rules_.unloadableText, fileName_.c_str());
    return rules_.unloadableCode;
  }
  FreeLibrary();  // a library of an earlier load goes first
  library_ = library;
  return 0;
}

size_t Binder::Bind() { return Bind(0, count_); }

void* Binder::Lookup(const char* name) const {
  return library_ && name ? plat::GetProcAddress(library_, name) : nullptr;
}

size_t Binder::Bind(size_t from, size_t to) {
  size_t firstMissing = kAllBound;
  for (size_t i = from; i < to && i < count_; ++i) {
    if (names_[i] == nullptr) continue;  // not in this client's table
    slots_[i] = library_ ? plat::GetProcAddress(library_, names_[i]) : nullptr;
    if (slots_[i] != nullptr) continue;
    if (rules_.reportMissingAtLoad) Report(rules_.missingText, names_[i]);
    if (firstMissing == kAllBound) firstMissing = i;
    if (rules_.stopAtMissing) break;
  }
  return firstMissing;
}

void Binder::ReportInvalidAddress(const char* reported) const {
  Report(rules_.invalidAddressText, reported);
}

void Binder::ClearEntries() {
  for (void*& slot : slots_) slot = nullptr;
}

void Binder::FreeLibrary() {
  if (library_ == nullptr) return;
  plat::FreeLibrary(library_);
  library_ = nullptr;
}

void Binder::Report(const char* text, const char* argument) const {
  if (callback_ == nullptr) return;
  std::string message = Fill(text, argument);
  if (message.size() > kFileNameSize - 1) message.resize(kFileNameSize - 1);
  std::string caption = Fill(rules_.captionText, fileName_.c_str());
  if (caption.size() > kFileNameSize - 1) caption.resize(kFileNameSize - 1);
  if (reinterpret_cast<intptr_t>(callback_) == BUS_ERROR_MODE_MESSAGE_BOX) {
    plat::MessageBox(message, caption, plat::kMbIconError | plat::kMbTopmost | plat::kMbTaskModal);
    return;
  }
  callback_(message.c_str(), caption.c_str());
}

}  // namespace moduleframe
