// imController, imFixture and imSwitch: the modules' clients of the jig
// library (rigmate.h), each over one family of its entry points. Names and
// values are texts ("PowerChannel0", "On", "BDATA", ...). Results: 0, the
// library's code, or 2060 (already initialised, file not loadable,
// initialise entry point missing, an operation's entry point missing, or the
// object missing: moduleframe::Require with kNoObjectCode).
#pragma once

#include <string>

#include "moduleframe/binder.h"
#include "rigmate.h"

namespace moduleframe {

// What the three share: one initialise, one cleanup, a handle word.
class JigWrapper {
 public:
  static constexpr int kNoObjectCode = 2060;

  ~JigWrapper();  // releases
  JigWrapper(const JigWrapper&) = delete;
  JigWrapper& operator=(const JigWrapper&) = delete;

  // Loads `fileName`, binds the family's names and initialises a handle for
  // the instrument; the jig's description goes to `description` when given.
  // A wrapper is initialised once; a failed Initialize has released.
  int Initialize(const char* instrumentName, std::string* description, const char* fileName);
  // Cleans the handle up, clears the entry points, frees the library and
  // forgets it and its file name; safe to repeat.
  void Release();

  RigHandle Handle() const { return handle_; }
  bool Loaded() const { return binder_.Loaded(); }
  const std::string& FileName() const { return binder_.FileName(); }

 protected:
  struct Family {
    const char* className;  // "imController"
    const char* const* names;
    size_t count;           // the initialise entry point first, the cleanup second
  };
  JigWrapper(ErrorMessageCallback callback, const Family& family);

  Binder binder_;
  RigHandle handle_ = 0;

 private:
  Family family_;
};

class imController : public JigWrapper {
 public:
  enum Slot : size_t { kInitialize, kCleanup, kReset, kSetString, kSetDouble, kGetDouble, kSlotCount };
  explicit imController(ErrorMessageCallback callback);
  int SetString(const char* name, const char* value);
  int SetDouble(const char* name, double value);
};

class imFixture : public JigWrapper {
 public:
  enum Slot : size_t { kInitialize, kCleanup, kReset, kSetString, kGetString, kGetDouble, kCheck, kSlotCount };
  explicit imFixture(ErrorMessageCallback callback);
  int GetDouble(const char* name, double* value);
};

class imSwitch : public JigWrapper {
 public:
  enum Slot : size_t { kInitialize, kCleanup, kReset, kConnect, kDisconnect, kSlotCount };
  explicit imSwitch(ErrorMessageCallback callback);
  int Connect(const char* first, const char* second);
  int Disconnect(const char* first, const char* second);
};

}  // namespace moduleframe
