/*
 * Runs one load through the page backend and reports it to the delegate. The backend's callback
 * hops to the main queue, and every outcome (body, load error, lost page, cancel) ends in
 * finish(), which lets only the first one through.
 */
#include "Outside/WebEngine/DataTask.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

namespace {
constexpr std::size_t kLargestBody = 16 << 20;
}

void DataTask::resume() {
    // A task cancelled before it started is already completed, so it never loads.
    if (started_ || completed_) return;
    started_ = true;
    auto page = page_.lock();
    if (!page) return finish(std::nullopt, makeWebEngineError(WebEngineError::ProcessTerminated, "The web view is gone"));
    std::weak_ptr<DataTask> weak = weak_from_this();
    page->loadResource(url_.absoluteString(), kLargestBody, [weak](Result<Data> body) {
        dispatch::Queue::main()->async([weak, body = std::move(body)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            if (body)
                self->finish(std::move(*body), std::nullopt);
            else
                self->finish(std::nullopt, body.error());
        });
    });
}

void DataTask::cancel() { finish(std::nullopt, makeWebEngineError(WebEngineError::Cancelled, "The data task was cancelled")); }

void DataTask::finish(std::optional<Data> data, std::optional<Error> error) {
    if (completed_) return;
    // Set before the callbacks, so a cancel() made from inside dataTaskDidReceiveData does nothing
    // and the completion below is still delivered once.
    completed_ = true;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // The delegate may drop the last reference to the task from its callbacks.
    auto keepAlive = shared_from_this();
    if (data) delegate->dataTaskDidReceiveData(*this, *data);
    delegate->dataTaskDidCompleteWithError(*this, error);
}

}  // namespace outside::webengine
