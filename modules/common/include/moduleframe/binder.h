// The one binder of every client that loads a library by name: it loads the
// file through plat::LoadLibrary, binds a table of entry-point names into
// slots, forwards calls with the client's handle first and reports its own
// failures as (text, caption) to the client's error callback. What differs
// between clients (default file, codes, whether a missing name is reported
// at load or stops the binding, the names reported for an unresolved call)
// is data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "benchplat/dynlib.h"
#include "busbroker.h"  // ErrorMessageCallback

namespace moduleframe {

struct BinderRules {
  const char* defaultFile = nullptr;  // null: a file must be named
  bool emptyNameIsDefault = true;     // false: an empty name is loaded as given (and fails)
  const char* noFileText = nullptr;   // reported when none is named and there is no default
  int noFileCode = 0;
  int unloadableCode = 0;             // "Unable to load file %s."
  bool reportMissingAtLoad = true;    // "Unable to get the address to function \"%s\"."
  bool stopAtMissing = false;         // names after the first missing one stay unresolved
  int unresolvedCallCode = 0;         // "Invalid address to function \"%s\"."
  // The texts of the binder's own reports, each with one "%s" (file or
  // function name), and the caption with the file name.
  const char* unloadableText = "Unable to load file %s.";
  const char* missingText = "Unable to get the address to function \"%s\".";
  const char* invalidAddressText = "Invalid address to function \"%s\".";
  const char* captionText = "ERROR in wrapper object for file %s";
};

class Binder {
 public:
  static constexpr size_t kFileNameSize = 1024;  // names are cut to 1023 characters
  static constexpr size_t kAllBound = static_cast<size_t>(-1);

  // `names` lists the slots in order; a null name is a slot this client's
  // table leaves out (never bound, never reported).
  Binder(ErrorMessageCallback callback, const BinderRules& rules, const char* const* names, size_t count);
  ~Binder();  // frees a library that is still loaded
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  // Takes the file name (or the default; none: reports the rule's text and
  // returns its code) and loads it. 0, or the unloadable code after its report.
  int Load(const char* fileName);
  // Resolves the names in order into the slots, reporting each missing one
  // when the rules say so. The index of the first missing name, or kAllBound.
  size_t Bind();
  // The same over the slots from..to-1 only.
  size_t Bind(size_t from, size_t to);
  // One name looked up in the loaded library, unreported (null when absent
  // or nothing is loaded).
  void* Lookup(const char* name) const;
  void SetSlot(size_t index, void* entry) {
    if (index < slots_.size()) slots_[index] = entry;
  }
  // Replaces the error callback of later reports.
  void SetCallback(ErrorMessageCallback callback) { callback_ = callback; }

  bool Loaded() const { return library_ != nullptr; }
  void* Slot(size_t index) const { return index < slots_.size() ? slots_[index] : nullptr; }
  template <typename Fn>
  Fn Entry(size_t index) const {
    return reinterpret_cast<Fn>(Slot(index));
  }
  const char* Name(size_t index) const { return index < count_ && names_[index] ? names_[index] : ""; }

  // Calls slot `index` with `handle` first; an unresolved slot reports
  // "Invalid address to function \"<reported>\"." and gives the rule's code.
  template <typename Fn, typename Handle, typename... Args>
  auto Forward(size_t index, const char* reported, Handle handle, Args... args) const {
    Fn entry = Entry<Fn>(index);
    using Result = decltype(entry(handle, args...));
    if (entry == nullptr) {
      ReportInvalidAddress(reported);
      return static_cast<Result>(rules_.unresolvedCallCode);
    }
    return entry(handle, args...);
  }
  void ReportInvalidAddress(const char* reported) const;

  // Entry points back to null.
  void ClearEntries();
  // Frees the library when one is loaded and forgets it; safe to repeat.
  void FreeLibrary();
  void ForgetFileName() { fileName_.clear(); }

  // One report: `text` is formatted with `argument` in place of its "%s"
  // (file or function name; never a format itself) into at most 1023
  // characters, captioned with the rules' caption.
  void Report(const char* text, const char* argument = nullptr) const;

  const std::string& FileName() const { return fileName_; }
  ErrorMessageCallback Callback() const { return callback_; }
  const BinderRules& Rules() const { return rules_; }

 private:
  ErrorMessageCallback callback_;
  BinderRules rules_;
  const char* const* names_;
  size_t count_;
  std::string fileName_;
  plat::LibraryHandle library_ = nullptr;
  std::vector<void*> slots_;
};

}  // namespace moduleframe
