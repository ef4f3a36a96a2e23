// A web content process pool: web views made with the same pool may share engine processes.
// The configuration names a bundle loaded into its processes and extra files they may read.
//
// The bundle (`injectedBundleURL`, a file URL) is a shared object exporting the entry point of
// WebProcessPlugIn.h. The pool loads it when its first web view is made and keeps its one
// principal object, initialized with a plug-in controller, for every page of the pool: the
// bundle lives as long as the pool's processes would. Only a file this installation ships is
// loaded: an absolute path inside the lib folder of the installation (or build tree) the running
// code comes from, with links resolved first. Anything else (another scheme, a relative path,
// a file elsewhere, one without the entry point) loads nothing, is logged, and the pool's pages
// run without a bundle. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/WebEngine/WebProcessPlugIn.h"

namespace outside::webengine {

struct ProcessPoolConfiguration {
    std::optional<std::string> injectedBundleURL;
    std::vector<std::string> additionalReadAccessAllowedURLs;
};

class ProcessPool {
public:
    explicit ProcessPool(ProcessPoolConfiguration configuration = {}) : configuration_(std::move(configuration)) {}
    const ProcessPoolConfiguration& configuration() const { return configuration_; }

    // The principal object of the pool's bundle, loaded on the first call; none when the pool
    // names no bundle or its bundle could not be loaded (asked once, not again).
    std::shared_ptr<WebProcessPlugIn> webProcessPlugIn();

    // The shared object a bundle URL names, when it is one this installation may load.
    static Result<std::filesystem::path> injectedBundlePath(const std::string& injectedBundleURL);

private:
    ProcessPoolConfiguration configuration_;
    std::once_flag loaded_;
    std::shared_ptr<WebProcessPlugIn> plugIn_;  // set once, under loaded_
};

using ProcessPoolPtr = std::shared_ptr<ProcessPool>;

}  // namespace outside::webengine
