// Handles a web engine data task with two callbacks; an unset callback ignores its event.
// Main queue, as the data task calls it.
#pragma once

#include <functional>
#include <optional>

#include "Outside/WebEngine/DataTask.h"

class KRTWevDataTaskDelegate : public outside::webengine::DataTaskDelegate {
public:
    using DidReceiveData = std::function<void(outside::webengine::DataTask&, const outside::Data&)>;
    using DidCompleteWithError = std::function<void(outside::webengine::DataTask&, const std::optional<outside::Error>&)>;

    const DidReceiveData& didReceiveData() const { return didReceiveData_; }
    void setDidReceiveData(DidReceiveData callback) { didReceiveData_ = std::move(callback); }
    const DidCompleteWithError& didCompleteWithError() const { return didCompleteWithError_; }
    void setDidCompleteWithError(DidCompleteWithError callback) { didCompleteWithError_ = std::move(callback); }

    void dataTaskDidReceiveData(outside::webengine::DataTask& task, const outside::Data& data) override {
        if (didReceiveData_) didReceiveData_(task, data);
    }
    void dataTaskDidCompleteWithError(outside::webengine::DataTask& task, const std::optional<outside::Error>& error) override {
        if (didCompleteWithError_) didCompleteWithError_(task, error);
    }

private:
    DidReceiveData didReceiveData_;
    DidCompleteWithError didCompleteWithError_;
};
