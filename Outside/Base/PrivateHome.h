// A home of the process's own, for work on generated data that must leave the person's own
// files and settings alone: a fresh directory under the temporary directory that only its
// owner may enter, every per-user directory of xdg:: put under it while it is in force, and
// removed with everything in it when it goes.
//
// Homes nest: the newest live one is in force; when the last one goes, the per-user
// directories are restored to what they were before the first (an override already set, or
// the environment's). A home that is not the newest stays on disk until it goes.
//
// Thread-safe; the homes are meant to be made and let go on the main queue.
#pragma once

#include <filesystem>
#include <memory>

#include "Outside/Base/Result.h"

namespace outside {

class PrivateHome {
public:
    // Makes the directory (0700, under $TMPDIR or /tmp) and puts it in force.
    static Result<std::shared_ptr<PrivateHome>> make();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateHome(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace outside
