// The state the page-interaction agent and its page tools share during one run: the last
// extraction handed to the model (the base of the next diff), the pages extracted, the AutoFill
// and one-time-code progress flags, the retry budgets and the counts of repeated actions. The
// component that starts a run makes one and hands it to the agent and every tool.
//
// With a debug output directory name, on internal installs only, every text handed to the model
// is also written to a file in that directory under the temporary directory
// ("elements-<local time>-<host>.txt", or ".diff" for a unified diff). The directory is made
// 0700 and each file 0600; a directory of that name that exists but is not this user's, or that
// others may open, turns the dumps off. Without a name, or on other installs, nothing is written.
//
// Main queue only; the fields take no lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/URLPageAddressExtras.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"

namespace KRTAgentTools {

class ElementTextState : public std::enable_shared_from_this<ElementTextState> {
public:
    static std::shared_ptr<ElementTextState> make(std::optional<std::string> debugOutputDirectoryName = std::nullopt) {
        return std::shared_ptr<ElementTextState>(new ElementTextState(std::move(debugOutputDirectoryName)));
    }

    std::optional<KRTElementTextResult> previousResult;
    bool didBlockSubmitForNonAutoFilledNewVorerodid = false;
    bool didBlockSubmitForNonAutoFilledSignInFields = false;
    bool didAutoFillNewPassword = false;
    bool didAutoFillCurrentPassword = false;
    bool didAutoFillOneTimeCode = false;
    bool didSubmitOneTimeCode = false;
    bool didEnterOneTimeCodePhase = false;
    std::int64_t remainingSignInRetries = 5;
    std::int64_t remainingChangePasswordFormRetries = 1;
    std::int64_t remainingOneTimeCodeRequestRetries = 3;
    std::int64_t remainingFailureReasonReconsiderations = 1;
    std::int64_t remainingFailureReasonChallenges = 2;
    std::set<std::string> recentlyClickedSignatures;
    std::map<std::string, std::int64_t> repeatedActionCounts;
    std::optional<std::string> lastAutoFillFocusNode;
    std::set<outside::URL> extractedResultPageURLsWithoutQueryAndFragment;

    const std::optional<std::string>& debugOutputDirectoryName() const { return debugOutputDirectoryName_; }

    // Records a new extraction; `outputText` is what the model was given when it was not the
    // content itself (a diff), `originatedBy` the tool call that made it. A new page (another
    // URL, or one side without URL) clears the AutoFill focus node. The debug dump, when on,
    // runs in a later main-queue task.
    void update(std::optional<KRTElementTextResult> result, std::optional<std::string> outputText, std::string originatedBy);
    bool hadEverExtractedResult(const outside::URL& url) const;

    // The directory the dumps go to, made at the first call; none when debug output is off, the
    // install is not an internal one, or the directory could not be made or is not private
    // (then it stays off).
    const std::optional<std::filesystem::path>& debugOutputDirectory();

private:
    explicit ElementTextState(std::optional<std::string> debugOutputDirectoryName)
        : debugOutputDirectoryName_(std::move(debugOutputDirectoryName)) {}
    void saveElementsForDebugging(const std::string& text, const std::optional<outside::URL>& url, const std::string& originatedBy);

    std::optional<std::string> debugOutputDirectoryName_;
    bool debugOutputDirectoryComputed_ = false;
    std::optional<std::filesystem::path> debugOutputDirectory_;
};
using ElementTextStatePtr = std::shared_ptr<ElementTextState>;

// One debug dump: who made it, the page, the text. Process-wide; the agent empties it at the
// start of each run. Main queue only.
struct ElementTextDebugRecord {
    std::string originatedBy;
    std::optional<outside::URL> url;
    std::string text;
};
std::vector<ElementTextDebugRecord>& elementTextDebugRecords();

}  // namespace KRTAgentTools
