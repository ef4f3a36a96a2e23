#include "Lockwell/ImportExport/VXImportView.h"

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/SetupFlows/VXOnboardingButtons.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Model = VXCredentialExchangeDataImportModel;

namespace {

constexpr double sheetWidth = 450;
const char* const appImage = "zantic.tallykeep";

struct Snapshot {
    std::int64_t completed = 0;
    bool inProgress = false, didComplete = false;
    std::vector<Model::FailedItem> failed;
    std::optional<std::string> currentTitle;
    std::int64_t total = 0;
};

std::vector<Element> toolbar(const Snapshot& s, const std::shared_ptr<Model>& model, const std::function<void()>& dismiss) {
    const auto confirming = std::string("confirmationAction");
    if (s.didComplete) {
        return {Element(VXOnboardingPrimaryButton{KRTLookUpLocalizedString("Done"), dismiss, "ImportDoneButton"}).style("toolbarPlacement", confirming)};
    }
    return {Element(VXOnboardingSecondaryButton{KRTLookUpLocalizedString("Cancel"), dismiss, "ImportCancelButton"})
                .style("toolbarPlacement", std::string("cancellationAction"))
                .disabled(s.inProgress),
            Element(VXOnboardingPrimaryButton{KRTLookUpLocalizedString("Continue"), [model] { model->startImport(); }, "ImportContinueButton"})
                .style("toolbarPlacement", confirming)
                .disabled(s.inProgress)};
}

Element progressScreen(const Snapshot& s) {
    VXOnboardingView page;
    page.content.image = "square.and.arrow.down.on.square";
    page.content.title = VXLocalizedCountString("Importing %ld Items", static_cast<std::uint64_t>(s.total));
    page.content.usesContentDrivenToolbar = true;
    if (s.inProgress || s.completed > 0) {
        std::string current = KRTLookUpLocalizedString("Importing “%@”");
        if (auto at = current.find("%@"); at != std::string::npos) current.replace(at, 2, s.currentTitle.value_or(""));
        const double fraction = s.total > 0 ? static_cast<double>(s.completed) / static_cast<double>(s.total) : 0.0;
        page.content.contentType = VXOnboardingView::Content::BodyView{
            VStack({ProgressView(fraction).accessibilityIdentifier("ImportProgress"), Text(current).accessibilityIdentifier("ImportCurrentItem")})
                .frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity))
                .padding(EdgeInsets{0, 20, 0, 20})};
    }
    return Element(page);
}

Element failedRow(const Model::FailedItem& item) {
    std::vector<Element> parts{Image("key.slash.fill"), Text(item.domain.value_or(item.title)).accessibilityIdentifier("ImportFailedItemName")};
    if (item.userName) {
        parts.push_back(Text(" — " + *item.userName).foregroundStyle(Color::secondary()).accessibilityIdentifier("ImportFailedItemUser"));
    }
    return HStack(std::move(parts), 0, VerticalAlignment::center);
}

Element resultScreen(const Snapshot& s) {
    VXOnboardingView page;
    page.content.image = appImage;
    page.content.usesContentDrivenToolbar = true;
    if (s.failed.empty()) {
        page.content.title = KRTLookUpLocalizedString("Import Finished");
        page.content.subtitle = VXLocalizedCountString("%ld items have been imported to Tallykeep.", static_cast<std::uint64_t>(s.completed));
        return Element(page).accessibilityIdentifier("ImportSuccessScreen");
    }
    const auto failedCount = static_cast<std::int64_t>(s.failed.size());
    // Failed records of earlier walks over the same model stay: more of them than items means
    // every item failed.
    const bool allFailed = failedCount >= s.total;
    page.content.title = KRTLookUpLocalizedString(allFailed ? "Import Failed" : "Import Finished");
    std::vector<Element> sections;
    if (allFailed) {
        page.content.subtitle =
            KRTLookUpLocalizedString("The selected items could not be imported because they are duplicates or contain unsupported data.");
    } else {
        page.content.subtitle = VXLocalizedCountString("%ld items have been imported to Tallykeep. Some items could not be imported because they are "
                                                       "duplicates or contain unsupported data.",
                                                       static_cast<std::uint64_t>(s.total - failedCount));
        sections.push_back(Section({ForEach(s.failed, [](const Model::FailedItem& f) { return f.id; }, failedRow)},
                                   Text(VXLocalizedCountString("%ld errors", static_cast<std::uint64_t>(failedCount)))));
    }
    page.content.contentType = VXOnboardingView::Content::BodyView{Form(std::move(sections)).formStyle("grouped")};
    return Element(page).accessibilityIdentifier("ImportErrorScreen");
}

}  // namespace

Element VXImportView::body(Context& cx) const {
    auto model = this->model;
    if (!model) return Element();
    auto dismissAction = cx.environment(env::dismiss);
    std::function<void()> dismiss = [dismissAction] {
        dismissAction();
    };
    Snapshot s;
    s.completed = observe(cx, model->completedItemCount);
    s.inProgress = observe(cx, model->importInProgress);
    s.didComplete = observe(cx, model->importDidComplete);
    s.failed = observe(cx, model->failedItems);
    s.currentTitle = observe(cx, model->currentItemTitle);
    s.total = static_cast<std::int64_t>(model->allItems().size());

    // The result page is pushed while the import reports completion; it has no way back.
    Binding<std::vector<int>> path([didComplete = s.didComplete] { return didComplete ? std::vector<int>{1} : std::vector<int>{}; },
                                   [](std::vector<int>) {});
    // The root's toolbar is only ever seen before the result page covers it.
    Element root = progressScreen(s)
                       .frame(sheetWidth, std::nullopt)
                       .style("interactiveDismissDisabled", s.inProgress)
                       .accessibilityIdentifier("ImportProgressScreen");
    if (!s.didComplete) root = root.toolbar(toolbar(s, model, dismiss));
    auto destination = [s, model, dismiss](const int&) {
        return resultScreen(s).frame(sheetWidth, std::nullopt).style("navigationBarBackButtonHidden", true).toolbar(toolbar(s, model, dismiss));
    };
    return NavigationStack(path, root, destination).onAppear([model] { model->startImport(); }).accessibilityIdentifier("ImportView");
}
