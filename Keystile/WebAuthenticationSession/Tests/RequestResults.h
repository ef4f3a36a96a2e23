// What the request tests share: the results the app's handlers record, kept apart from the
// fixture, since a request may still end while a test goes away.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"

namespace test {

struct RequestResults {
    std::mutex mutex;
    std::vector<std::string> list;  // the callback URL, or "code N"
    void record(const std::optional<outside::URL>& url, const std::optional<outside::Error>& error, const std::string& prefix = "") {
        std::lock_guard lock(mutex);
        list.push_back(prefix + (url ? url->absoluteString() : "code " + std::to_string(error ? error->code : 0)));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return list;
    }
};

}  // namespace test
