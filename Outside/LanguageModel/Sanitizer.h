// Sanitizers that text passes before it goes into a model (prompt sanitizer) or after it comes
// out of one (response sanitizer). scrub() answers the text to use, or an error:
// DenyListRejected or SafetyRejected when it refuses the text, AssetUnavailable when its deny
// list could not be loaded, another code when it failed otherwise.
//
// DenyListSanitizer refuses a text holding any term of its deny list: a UTF-8 file, one term
// per line ('#' starts a comment line, blank lines ignored), matched without regard to ASCII
// case wherever the term stands between non-alphanumeric characters (or the text's ends). The
// file is read on each scrub, so a list the person edits applies at once; a missing or
// unreadable file, or one over 1 MiB, is AssetUnavailable. The errors never quote the text.
//
// Thread-safe; completions are called before scrub() returns or on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::lm {

struct SanitizerMetadata {
    std::string useCaseIdentifier;
    // The user's request the text belongs to.
    std::string requestIdentifier;
    // The process the request runs for.
    std::int64_t processIdentifier = 0;
};

class Sanitizer {
public:
    virtual ~Sanitizer() = default;
    virtual void scrub(std::string text, SanitizerMetadata metadata, std::function<void(Result<std::string>)> completion) = 0;
};

class DenyListSanitizer : public Sanitizer {
public:
    static constexpr std::size_t kMaximumDenyListBytes = std::size_t{1} << 20;

    explicit DenyListSanitizer(std::filesystem::path denyListFile) : file_(std::move(denyListFile)) {}
    const std::filesystem::path& denyListFile() const { return file_; }

    void scrub(std::string text, SanitizerMetadata metadata, std::function<void(Result<std::string>)> completion) override;
    // The same, answered at once.
    Result<std::string> scrubNow(std::string text) const;

private:
    std::filesystem::path file_;
};

}  // namespace outside::lm
