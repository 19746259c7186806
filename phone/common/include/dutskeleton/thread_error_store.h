// The per-thread error store of a phone-side library.
//
// Each thread that calls the library has at most one pending error: its last
// message and the name of the function that stored it (for a text that the
// telephone server stores through its error mode, the server's caption). A
// failing step stores its text; the export's report takes it out again. The
// store lives in the library itself (every per-position copy of a library has
// its own), except in a library whose caller hands it two maps of its own
// with InstallThreadErrorMaps: the store then works on the caller's maps,
// which both sides must build with one standard library.
//
// The store lock is the innermost lock of the library: the telephone server
// calls StoreThreadError while it holds its own locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The thread id (plat::CurrentThreadId) to the thread's last message, and to
// the name of the function that stored it.
using MessageMap = std::map<uint32_t, std::string>;
using FunctionMap = std::map<uint32_t, std::string>;

namespace dutskeleton {

// A text longer than this is cut when a report takes it out of the store.
inline constexpr size_t kReportPartRoom = 256;  // NUL included
// StoreThreadErrorFormat formats into this many characters, NUL included.
inline constexpr size_t kStoreFormatRoom = 2048;

// Replaces the calling thread's entries. Also the error mode that the library
// hands to its CZirovodur, which calls it with (its text, its caption). Null
// texts store an empty text.
void StoreThreadError(const char* text, const char* function);
// Stores and returns `code`.
int StoreThreadErrorCode(const char* text, const char* function, int code);
// printf rules, cut to kStoreFormatRoom - 1 characters; stores and returns `code`.
int StoreThreadErrorFormat(int code, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Moves the calling thread's entries out: each one into its buffer (cut to
// size - 1 characters and terminated), then erases it. A buffer stays as it
// was when the thread has no entry of that kind; a null buffer or a size of 0
// takes the entry without copying it.
void TakeThreadError(char* message, size_t messageSize, char* function, size_t functionSize);

// Points the store at the caller's maps, for every thread of the library.
// Null pointers are accepted: what is stored then is dropped. Until the first
// call the store uses maps of its own.
void InstallThreadErrorMaps(MessageMap* messages, FunctionMap* functions);

// For tests: whether the calling thread has an entry of each kind.
bool HasThreadMessage();
bool HasThreadFunction();

}  // namespace dutskeleton
