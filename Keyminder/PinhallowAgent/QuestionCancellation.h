// Lets a request withdraw the question it put to the person while the question is still up:
// the request cancels, and the presenter that showed the question closes it (its handler) and
// answers as refused. Whoever cancels first wins; a question answered before the cancellation
// is left as answered.
//
// Thread-safe: cancel() may come from any thread while the presenter waits on another.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace outside::agent {

class QuestionCancellation {
public:
    // Marks the question withdrawn and runs the presenter's handler once, outside the lock.
    // Later calls do nothing.
    void cancel();
    bool isCancelled() const;
    // Installs what closes the question. Runs it at once when the question is already
    // withdrawn. Replaces an earlier handler.
    void setHandler(std::function<void()> handler);
    // The question was answered: a later cancel() runs nothing. Returns once a handler that is
    // running has finished, so whatever it uses may go away afterwards.
    void clearHandler();

private:
    mutable std::mutex mutex_;
    std::condition_variable handlerDone_;
    bool cancelled_ = false;
    bool handlerRunning_ = false;
    std::function<void()> handler_;
};

}  // namespace outside::agent
