// A data task: a resource loaded for a web view's page (its network context, without cookies),
// handed to a delegate as it arrives and then completed once, with or without an error. The
// engine hands the body over whole, at most 16 MiB.
//
// Main queue: make, start and cancel there; the delegate is called there.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::webengine {

class DataTask;
class PageBackend;

class DataTaskDelegate {
public:
    virtual ~DataTaskDelegate() = default;
    virtual void dataTaskDidReceiveData(DataTask& task, const Data& data) = 0;
    virtual void dataTaskDidCompleteWithError(DataTask& task, const std::optional<Error>& error) = 0;
};

class DataTask : public std::enable_shared_from_this<DataTask> {
public:
    DataTask(std::weak_ptr<PageBackend> page, URL url) : page_(std::move(page)), url_(std::move(url)) {}

    const URL& originalURL() const { return url_; }
    // Held weakly: the task does not keep its delegate alive.
    void setDelegate(std::weak_ptr<DataTaskDelegate> delegate) { delegate_ = std::move(delegate); }
    // Starts loading; a second call does nothing. A page that is gone completes the task with
    // ProcessTerminated.
    void resume();
    // Completes the task with Cancelled at once unless it completed already; nothing else
    // reaches the delegate afterwards.
    void cancel();

private:
    void finish(std::optional<Data> data, std::optional<Error> error);

    std::weak_ptr<PageBackend> page_;
    URL url_;
    std::weak_ptr<DataTaskDelegate> delegate_;
    bool started_ = false;
    bool completed_ = false;
};

using DataTaskPtr = std::shared_ptr<DataTask>;

}  // namespace outside::webengine
