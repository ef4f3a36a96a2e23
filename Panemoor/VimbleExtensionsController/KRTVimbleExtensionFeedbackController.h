// What a person thinks of a generated extension (they like it, dislike it, or report a concern
// about it), or the report of a creation that failed, turned into a report for the feedback
// service: the request, the extension's folder or the error message, and the page's address
// when it is a web address. The service shows its form over the window the person works in and
// sends the report; this controller keeps no reports and talks to no server.
//
// The browser hands the controller the channel it reports through (`setServiceMaker`), made on
// the first report and kept: the desktop's feedback service (`serviceKeptIn`, which keeps each
// report privately in the profile), or a test's. Without one a report is not kept, and the log
// says so. Main queue only; `sharedController()` may be first reached from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Outside/Feedback/FeedbackService.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"

class KRTWebExtensionData;

// The person's choice: 0 likes the extension, 1 dislikes it, 2 reports a concern.
using KRTUserReportedAction = std::int64_t;

class KRTVimbleExtensionFeedbackController {
public:
    // A text, or a file (the extension's folder).
    using Item = outside::feedback::Item;
    using Report = outside::feedback::Subject;
    using Kind = outside::feedback::Kind;
    // The window the service presents its form over (the browser's own handle).
    using PresentingViewController = std::shared_ptr<const void>;
    class Service {
    public:
        virtual ~Service() = default;
        // `associateWithAccount` is given for a concern only.
        virtual void report(Kind kind, const Report& report, std::optional<bool> associateWithAccount,
                            KRTVimbleExtensionFeedbackController& controller) = 0;
    };

    static KRTVimbleExtensionFeedbackController& sharedController();
    // Looks generated extensions up in `database` (the shared one when none).
    explicit KRTVimbleExtensionFeedbackController(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database = nullptr)
        : database_(std::move(database)) {}

    void setServiceMaker(std::function<std::shared_ptr<Service>()> maker) { serviceMaker_ = std::move(maker); }
    // The desktop's feedback service keeping each report in `folder` (private to the person).
    static std::function<std::shared_ptr<Service>()> serviceKeptIn(std::filesystem::path folder);
    // The service's question: over which window to show its form.
    const PresentingViewController& viewControllerForPresentation() const { return currentPresentingViewController_; }
    bool hasService() const { return service_ != nullptr; }

    void userDidSelectOption(KRTUserReportedAction actionType, const KRTWebExtensionData& webExtension, const std::optional<std::string>& pageURL,
                             bool associateWithZanticAccount, PresentingViewController presentingViewController);
    void userDidReportFailingPrompt(const std::string& failingPrompt, const std::string& errorMessage, const std::optional<std::string>& pageURL,
                                    bool associateWithZanticAccount, PresentingViewController presentingViewController);

    static Report makeExtensionReport(const KRTVimbleExtension& extension, const std::optional<std::string>& pageURL);
    static Report makeFailedCreationReport(const std::string& prompt, const std::string& errorMessage, const std::optional<std::string>& pageURL);
    // The generated extension a loaded web extension stands for; none for any other extension.
    KRTVimbleExtensionPtr vimbleExtensionFor(const KRTWebExtensionData& webExtension) const;

private:
    Service* service();

    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database_;
    std::function<std::shared_ptr<Service>()> serviceMaker_;
    std::shared_ptr<Service> service_;
    PresentingViewController currentPresentingViewController_;
};
