#pragma once

// Why a service call failed, in words, on its way from the service to the exception: a service
// records it just before it returns the failing status, and the check function that raises that
// status on the same thread makes it the exception's message. Not installed: only the library's
// own sources (and its tests) use it.
//
// A record lives until the next check function on its thread (one that raises nothing included),
// so a failure whose status the caller ignores does not lend its words to a later one. Records
// are kept in a fixed buffer per thread: recording and checking allocate nothing and take no
// lock, on any thread.

#include <string>

#include "sonarith/units/SonarithStatus.h"

namespace sonarith::detail {

// Records for this thread that `status` failed: `what` could not be done, `why` (may be null or
// empty) says why, as the library below told it. Returns status, for `return FailWith(...)`.
OSStatus FailWith(OSStatus status, const char* what, const char* why);
inline OSStatus FailWith(OSStatus status, const char* what, const std::string& why) {
    return FailWith(status, what, why.c_str());
}

// The message of a failure of `status` on this thread: what was recorded for it, else the status
// in words. Forgets the record either way.
std::string TakeFailureMessage(OSStatus status);

// Forgets this thread's record.
void ForgetFailure() noexcept;

// The status in words ("the file type is not supported"), or "an unknown failure (status ...)".
std::string StatusInWords(OSStatus status);

} // namespace sonarith::detail
