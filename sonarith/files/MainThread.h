#pragma once

/// @file
/// The one place Sonarith needs the application's main thread: telling a file player's delegate
/// that playback stopped. Sonarith has no event loop of its own, so the application gives it a
/// dispatcher at start-up (a Qt program queues the task on its event loop and returns).
///
/// Threading: set the dispatcher before any player plays. SRPerformOnMainThread may be called
/// from any thread but the audio thread; without a dispatcher the task runs at once on the
/// calling thread.

#include <functional>
#include "sonarith/units/Export.h"

namespace sonarith {

/// Queues `task` to run on the main thread and returns without waiting for it. A dispatcher that
/// waits can deadlock: the player's end is told while the main thread may be waiting on it.
using SRMainThreadDispatcher = std::function<void(const std::function<void()>& task)>;

/// Sets the dispatcher (an empty one: tasks run at once on the calling thread).
SONARITH_EXPORT void SRSetMainThreadDispatcher(SRMainThreadDispatcher dispatcher);
/// Hands `task` to the dispatcher (or runs it in place when none was given).
SONARITH_EXPORT void SRPerformOnMainThread(const std::function<void()>& task);

} // namespace sonarith
