/*
 * Keeps one dispatcher behind a mutex and hands tasks to it, or runs them in place while none is
 * set.
 */
#include "sonarith/files/MainThread.h"

#include <memory>
#include <mutex>

namespace sonarith {


namespace {
std::mutex gMutex;
std::shared_ptr<SRMainThreadDispatcher> gDispatcher;
} // namespace

void SRSetMainThreadDispatcher(SRMainThreadDispatcher dispatcher) {
    auto next = dispatcher ? std::make_shared<SRMainThreadDispatcher>(std::move(dispatcher)) : nullptr;
    std::lock_guard<std::mutex> guard(gMutex);
    gDispatcher = std::move(next);
}

void SRPerformOnMainThread(const std::function<void()>& task) {
    std::shared_ptr<SRMainThreadDispatcher> dispatcher;
    {
        std::lock_guard<std::mutex> guard(gMutex);
        // The pointer is copied so that the task runs unlocked: it may itself replace the
        // dispatcher without deadlocking or destroying it mid-call.
        dispatcher = gDispatcher;
    }
    if (dispatcher)
        (*dispatcher)(task);
    else
        task();
}

} // namespace sonarith
