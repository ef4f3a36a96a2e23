// Runs asynchronous bodies strictly one after the other, in the order they were handed over. A
// body is given the function it calls, once, when it has finished, with its error or none; the
// caller's completion then receives that same error and the next body starts. When the runner
// itself goes, the body still running and the bodies waiting are never told more: their
// callers' completions are answered with a cancellation error (ECANCELED) instead.
//
// Thread-safe. A body starts on the thread that handed it over or on the one that finished the
// body before it; completions run on the thread that finishes the body.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Outside/Base/Error.h"

class KRTAsyncSerialRunner : public std::enable_shared_from_this<KRTAsyncSerialRunner> {
public:
    using Finished = std::function<void(std::optional<outside::Error>)>;
    using Body = std::function<void(Finished finished)>;

    static std::shared_ptr<KRTAsyncSerialRunner> init();
    ~KRTAsyncSerialRunner();

    void run(Body body, Finished completion);

private:
    KRTAsyncSerialRunner() = default;
    void startNextIfIdle();

    std::mutex mutex_;
    std::deque<std::pair<Body, Finished>> waiting_;
    // The completion of the body that runs; running_ stays set until it has finished.
    Finished current_;
    bool running_ = false;
};
