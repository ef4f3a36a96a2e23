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

std::vector<Element> toolbar(bool inProgress, bool didComplete, const std::shared_ptr<Model>& model, const std::function<void()>& dismiss) {
    const auto confirming = std::string("confirmationAction");
    if (didComplete) {
        return {Element(VXOnboardingPrimaryButton{KRTLookUpLocalizedString("Done"), dismiss, "ImportDoneButton"}).style("toolbarPlacement", confirming)};
    }
    return {Element(VXOnboardingSecondaryButton{KRTLookUpLocalizedString("Cancel"), dismiss, "ImportCancelButton"})
                .style("toolbarPlacement", std::string("cancellationAction"))
                .disabled(inProgress),
            Element(VXOnboardingPrimaryButton{KRTLookUpLocalizedString("Continue"), [model] { model->startImport(); }, "ImportContinueButton"})
                .style("toolbarPlacement", confirming)
                .disabled(inProgress)};
}

// One text: the domain (or title), then " — " and the user name in the secondary colour.
Element failedRow(const Model::FailedItem& item) {
    std::string text = item.domain.value_or(item.title);
    std::vector<TextForegroundRun> runs;
    if (item.userName) {
        const std::size_t begin = text.size();
        text += " — " + *item.userName;
        runs.push_back({begin, text.size(), Color::secondary()});
    }
    Element name = Text(std::move(text)).accessibilityIdentifier("ImportFailedItem");
    if (!runs.empty()) name = std::move(name).style("foregroundRuns", std::move(runs));
    return HStack({Image("key.slash.fill"), std::move(name)}, std::nullopt, VerticalAlignment::center);
}

}  // namespace

std::string VXImportView::importedItemsText(std::uint64_t count) {
    return VXLocalizedPluralString("%ld items have been imported to Tallykeep.", "%#@numberOfItems@",
                                   {{"numberOfItems", count, "%lu item has been imported to Tallykeep.", "%ld items have been imported to Tallykeep."}});
}

std::string VXImportView::importedItemsWithFailuresText(std::uint64_t count) {
    return VXLocalizedPluralString(
        "%ld items have been imported to Tallykeep. Some items could not be imported because they are duplicates or contain unsupported data.",
        "%#@numberOfItemsImported@ imported to Tallykeep. Some items could not be imported because they are duplicates or contain "
        "unsupported data.",
        {{"numberOfItemsImported", count, "%lu item has been", "%ld items have been"}});
}

Element VXImportView::ProgressIndicatorView::body(Context& cx) const {
    const std::int64_t completed = observe(cx, model->completedItemCount);
    const bool inProgress = observe(cx, model->importInProgress);
    const auto currentTitle = observe(cx, model->currentItemTitle);
    const auto total = static_cast<std::int64_t>(model->credentialData.allItems().size());
    VXOnboardingView page;
    page.content.image = "square.and.arrow.down.on.square";
    page.content.title = VXLocalizedPluralString("Importing %ld Items", "%#@numberOfItems@",
                                                 {{"numberOfItems", static_cast<std::uint64_t>(total), "Importing %ld Item", "Importing %ld Items"}});
    page.content.usesContentDrivenToolbar = true;
    if (inProgress || completed > 0) {
        std::string current = KRTLookUpLocalizedString("Importing “%@”");
        if (auto at = current.find("%@"); at != std::string::npos) current.replace(at, 2, currentTitle.value_or(""));
        const double fraction = total > 0 ? static_cast<double>(completed) / static_cast<double>(total) : 0.0;
        page.content.contentType = VXOnboardingView::Content::BodyView{
            VStack({ProgressView(fraction).accessibilityIdentifier("ImportProgress"), Text(current).accessibilityIdentifier("ImportCurrentItem")})
                .frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity))
                .padding(EdgeInsets{0, 20, 0, 20})};
    }
    return Element(page);
}

Element VXImportView::ResultView::body(Context& cx) const {
    auto failed = observe(cx, model->failedItems);
    if (failed.empty()) return Element(ImportSuccessView{observe(cx, model->completedItemCount), std::nullopt});
    return Element(ImportErrorView{std::move(failed), static_cast<std::int64_t>(model->credentialData.allItems().size()), std::nullopt});
}

Element VXImportView::ImportSuccessView::body(Context&) const {
    VXOnboardingView page;
    page.content.image = appImage;
    page.content.usesContentDrivenToolbar = true;
    page.content.title = KRTLookUpLocalizedString("Import Finished");
    page.content.subtitle = importedItemsText(static_cast<std::uint64_t>(completedItemCount));
    page.primaryButton = doneButton;
    return Element(page).accessibilityIdentifier("ImportSuccessScreen");
}

Element VXImportView::ImportErrorView::body(Context&) const {
    VXOnboardingView page;
    page.content.image = appImage;
    page.content.usesContentDrivenToolbar = true;
    const auto failedCount = static_cast<std::int64_t>(failedItems.size());
    // Failed records of earlier walks over the same model stay: more of them than items means
    // every item failed.
    const bool allFailed = failedCount >= totalItemCount;
    page.content.title = KRTLookUpLocalizedString(allFailed ? "Import Failed" : "Import Finished");
    std::vector<Element> sections;
    if (allFailed) {
        page.content.subtitle =
            KRTLookUpLocalizedString("The selected items could not be imported because they are duplicates or contain unsupported data.");
    } else {
        page.content.subtitle = importedItemsWithFailuresText(static_cast<std::uint64_t>(totalItemCount - failedCount));
        sections.push_back(Section({ForEach(failedItems, [](const Model::FailedItem& f) { return f.id; }, failedRow)},
                                   Text(VXLocalizedPluralString("%ld errors", "%#@numberOfErrors@",
                                                                             {{"numberOfErrors", static_cast<std::uint64_t>(failedCount), "%ld error", "%ld errors"}}))));
    }
    page.content.contentType = VXOnboardingView::Content::BodyView{Form(std::move(sections)).formStyle("grouped")};
    page.primaryButton = doneButton;
    return Element(page).accessibilityIdentifier("ImportErrorScreen");
}

Element VXImportView::body(Context& cx) const {
    auto model = this->model;
    if (!model) return Element();
    auto dismissAction = cx.environment(env::dismiss);
    std::function<void()> dismiss = [dismissAction] {
        dismissAction();
    };
    const bool inProgress = observe(cx, model->importInProgress);
    const bool didComplete = observe(cx, model->importDidComplete);

    // The result page is pushed while the import reports completion; it has no way back.
    Binding<std::vector<int>> path([didComplete] { return didComplete ? std::vector<int>{1} : std::vector<int>{}; },
                                   [](std::vector<int>) {});
    // Both screens carry the shared toolbar; once the result page is pushed, its own is the
    // one in view.
    Element root = Element(ProgressIndicatorView{model, dismiss})
                       .frame(sheetWidth, std::nullopt)
                       .toolbar(toolbar(inProgress, didComplete, model, dismiss))
                       .style("interactiveDismissDisabled", inProgress)
                       .accessibilityIdentifier("ImportProgressScreen");
    auto destination = [inProgress, didComplete, model, dismiss](const int&) {
        return Element(ResultView{model, dismiss})
            .frame(sheetWidth, std::nullopt)
            .style("navigationBarBackButtonHidden", true)
            .toolbar(toolbar(inProgress, didComplete, model, dismiss))
            .accessibilityIdentifier("ImportResultScreen");
    };
    return NavigationStack(path, root, destination).onAppear([model] { model->startImport(); }).accessibilityIdentifier("ImportView");
}
