/*
 * Turns a person's verdict on a generated extension, or a creation that failed, into one report
 * and passes it to a service made on demand. Both entry points first store the window, then build
 * the report through the same helper, then ask for the service, which can read the window back
 * from the controller while it handles the report. A verdict also needs a database lookup from the
 * loaded web extension to its generated one, and ends there when nothing is found. The service is
 * made once and kept for later reports.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

using FeedbackController = KRTVimbleExtensionFeedbackController;

namespace {

FeedbackController::Item feedbackRequestItem(const std::string& prompt) {
    return {prompt, "Request", "Description of the request used to create this extension.", "extension_prompt.txt"};
}

// The record shared by both reports; `generated` is the extension's folder or the error.
FeedbackController::Report makeFeedbackReport(const std::string& prompt, FeedbackController::Item generated, const std::optional<std::string>& pageURL) {
    // The two kinds of report differ just in the generated item: a folder for an extension that
    // exists, an error text for one that was not made. The request, the page and the prefilled
    // answers are filled in the same way for both.
    FeedbackController::Report report;
    report.featureDomain = "skipEnum";
    report.originalContent = feedbackRequestItem(prompt);
    report.generatedContent = std::move(generated);
    // A page address that is missing, does not parse or is not a web address adds no item, and the
    // report still goes out without it. The text stored is the parsed address written out again,
    // not the caller's string.
    if (pageURL)
        if (auto url = outside::URL::parse(*pageURL); url && lumora_isHTTPFamilyURL(*url))
            report.extraContent.push_back({url->absoluteString(), "Website Info", "Information about the website used to create this extension.", "page_url.txt"});
    report.prefillQuestions = {
        {"title", {"Report a Concern with Extension Creation"}},
        {"featureDomain", {"domain51"}},
        {"subFeature", {"Extension Creation"}},
        {"thirdParty", {"false"}},
    };
    return report;
}

// Hands each report to the desktop's feedback service.
class KeptReports final : public FeedbackController::Service {
public:
    explicit KeptReports(std::filesystem::path folder) : service_(std::move(folder)) {}
    void report(FeedbackController::Kind kind, const FeedbackController::Report& report, std::optional<bool> associateWithAccount,
                FeedbackController&) override {
        (void)service_.report(kind, report, associateWithAccount);
    }

private:
    outside::feedback::FeedbackService service_;
};

}  // namespace

std::function<std::shared_ptr<FeedbackController::Service>()> FeedbackController::serviceKeptIn(std::filesystem::path folder) {
    // The maker can be called more than once: it keeps its own copy of the folder and gives each
    // new service another copy, so nothing is used up by the first call.
    return [folder = std::move(folder)]() -> std::shared_ptr<Service> { return std::make_shared<KeptReports>(folder); };
}

FeedbackController& FeedbackController::sharedController() {
    // Made on the first call, and the language lets one thread do it while others wait. It is not
    // deleted, so references to it stay valid while other statics are destroyed at exit.
    static FeedbackController* shared = new FeedbackController();
    return *shared;
}

FeedbackController::Service* FeedbackController::service() {
    // Once a service exists the maker is not asked again, so a maker set after the first report
    // has no effect. A maker that returns null is tried again at the next report.
    if (!service_ && serviceMaker_) service_ = serviceMaker_();
    if (!service_) Velloway::intelligenceLog().error("No feedback service is installed: the feedback report was not kept", {});
    return service_.get();
}

FeedbackController::Report FeedbackController::makeExtensionReport(const KRTVimbleExtension& extension, const std::optional<std::string>& pageURL) {
    return makeFeedbackReport(extension.prompt(), {extension.baseURL(), "Created Extension", "Extension details.", "generated_extension.txt"}, pageURL);
}

FeedbackController::Report FeedbackController::makeFailedCreationReport(const std::string& prompt, const std::string& errorMessage,
                                                        const std::optional<std::string>& pageURL) {
    return makeFeedbackReport(prompt, {errorMessage, "Error Details", "Information about the error surfaced in response to this request.", "error_message.txt"},
                      pageURL);
}

// A database given to the constructor wins; the shared one is asked for at the time of the lookup
// and just when none was given. The result is null when the store does not know the extension.
KRTVimbleExtensionPtr FeedbackController::vimbleExtensionFor(const KRTWebExtensionData& webExtension) const {
    // The store's own lookup, by the engine's extension object the record was made from (a
    // saved extension's, or the staged one's tried unpacked).
    const auto& database = database_ ? database_ : KRTVimbleExtensionsDatabaseController::shared();
    return database->vimbleExtension(webExtension.wevcoreExtension());
}

void FeedbackController::userDidSelectOption(KRTUserReportedAction actionType, const KRTWebExtensionData& webExtension, const std::optional<std::string>& pageURL,
                                     bool associateWithZanticAccount, PresentingViewController presentingViewController) {
    // Stored before the report is handed over, because the service asks the controller for this
    // window while presenting. It stays held until the next report replaces it, also when this
    // call returns early.
    currentPresentingViewController_ = std::move(presentingViewController);
    auto extension = vimbleExtensionFor(webExtension);
    if (!extension) {
        Velloway::intelligenceLog().error("Couldn't find Vimble Extension for feedback reporting", {});
        return;
    }
    const Report report = makeExtensionReport(*extension, pageURL);
    std::optional<Kind> kind;
    switch (actionType) {
    case 0: kind = Kind::like; break;
    case 1: kind = Kind::dislike; break;
    case 2: kind = Kind::concern; break;
    // The action is a plain integer, so values outside 0 to 2 can arrive; a 3, for example, ends
    // here and nothing is sent.
    default: return;
    }
    // The account choice travels with a concern alone. For a like or dislike the service gets no
    // value at all, which differs from a false: false means the person was asked and declined.
    if (auto* channel = service())
        channel->report(*kind, report, *kind == Kind::concern ? std::optional(associateWithZanticAccount) : std::nullopt, *this);
}

void FeedbackController::userDidReportFailingPrompt(const std::string& failingPrompt, const std::string& errorMessage, const std::optional<std::string>& pageURL,
                                            bool associateWithZanticAccount, PresentingViewController presentingViewController) {
    currentPresentingViewController_ = std::move(presentingViewController);
    const Report report = makeFailedCreationReport(failingPrompt, errorMessage, pageURL);
    // A failed creation goes out as a concern, so the account choice is passed on here without a
    // condition. No database lookup is needed, since there is no extension to find.
    if (auto* channel = service()) channel->report(Kind::concern, report, associateWithZanticAccount, *this);
}
