#pragma once

// The one place Sonarith needs the application's main thread: telling a file player's delegate
// that playback stopped. Sonarith has no event loop of its own, so the application gives it a
// dispatcher at start-up (a Qt program posts the task to its event loop and waits for it).
//
// Threading: set the dispatcher before any player plays. performOnMainThread may be called from
// any thread; without a dispatcher the task runs at once on the calling thread.

#include <functional>

// Runs `task` on the main thread; returns once it has run. Called on the main thread itself, it
// must run the task at once rather than wait for it.
using SRMainThreadDispatcher = std::function<void(const std::function<void()>& task)>;

void SRSetMainThreadDispatcher(SRMainThreadDispatcher dispatcher);
// Runs `task` through the dispatcher (or in place when none was given) and waits until it is done.
void SRPerformOnMainThread(const std::function<void()>& task);
