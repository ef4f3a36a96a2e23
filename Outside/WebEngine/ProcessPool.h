// A web content process pool: web views made with the same pool may share engine processes.
// The configuration names a bundle loaded into its processes and extra files they may read.
// Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outside::webengine {

struct ProcessPoolConfiguration {
    std::optional<std::string> injectedBundleURL;
    std::vector<std::string> additionalReadAccessAllowedURLs;
};

class ProcessPool {
public:
    explicit ProcessPool(ProcessPoolConfiguration configuration = {}) : configuration_(std::move(configuration)) {}
    const ProcessPoolConfiguration& configuration() const { return configuration_; }

private:
    ProcessPoolConfiguration configuration_;
};

using ProcessPoolPtr = std::shared_ptr<ProcessPool>;

}  // namespace outside::webengine
