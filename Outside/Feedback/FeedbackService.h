// The feedback service: what a person thinks of something the system made for them (they like
// it, dislike it, or report a concern), as a report of the request, what was made (a text or a
// folder of files) and extra items, with the questions its form starts answered.
//
// This desktop has no feedback service to send reports to, so the service keeps each report on
// disk, in a folder closed to other users (0700), one file (0600) per report, written
// atomically: a JSON object with the kind, the items (a folder's regular files inlined in
// Base64, up to a size limit) and the prefilled answers. Nothing leaves the machine. One log
// line tells where a report was kept, never what it says.
//
// Thread-safe: each call writes a file of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::feedback {

enum class Kind { like, dislike, concern };

struct Item {
    // A text, or a file or folder whose content goes with the report.
    std::variant<std::string, std::filesystem::path> payload;
    std::string displayName;
    std::string description;
    std::string fileName;
    bool operator==(const Item&) const = default;
};

struct Subject {
    std::string featureDomain;
    Item originalContent;
    Item generatedContent;
    std::vector<Item> extraContent;
    bool highPriority = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> prefillQuestions;
};

class FeedbackService {
public:
    // What of a folder goes with a report: its regular files up to this many bytes in all; the
    // files past it are named without their content. Links are never followed.
    static constexpr std::size_t kMaximumInlinedBytes = 8 * 1024 * 1024;

    // Keeps reports in `folder`, made 0700 when missing.
    explicit FeedbackService(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Keeps one report; the file it was written to. `associateWithAccount` is given for a
    // concern only (whether the person lets the report be tied to their account).
    Result<std::filesystem::path> report(Kind kind, const Subject& subject, std::optional<bool> associateWithAccount = std::nullopt) const;

private:
    std::filesystem::path folder_;
};

const char* kindName(Kind kind);

}  // namespace outside::feedback
