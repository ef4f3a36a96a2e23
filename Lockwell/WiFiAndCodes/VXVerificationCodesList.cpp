/*
 * Builds the codes column from the model's observables and sends what the person does back into
 * the same model. The body first reads accounts, matches, loading flag and search text, and from
 * these picks a loading or empty state, or a selectable list. The toolbar and the handler for the
 * set-up alert's result come next. Last, the view is wrapped in layers for the alert, the
 * migration flow, the search field and the text sync; the order matters, as each layer encloses
 * the ones before it.
 */
#include "Lockwell/WiFiAndCodes/VXVerificationCodesList.h"

#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Lockwell/AddAccount/VXNewVerificationCodeButton.h"
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXOpenURLWithinAppAction.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeRow.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/SelectionPrimaryAction.h"

using namespace outside::ui;

namespace {

std::string noResultsTitle(const std::string& searchText) {
    std::string title = KRTLookUpLocalizedString("No Results for “%@”");
    // Replaces one placeholder only, so a search text that itself holds “%@” goes in as typed; a
    // translation without the placeholder stays as it is.
    if (auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, searchText);
    return title;
}

}  // namespace

std::string VXVerificationCodesList::navigationTitle(const std::string& searchText) {
    return searchText.empty() ? KRTLookUpLocalizedString("Codes", "Codes (Navigation Title)") : KRTLookUpLocalizedString("Searching “Codes”");
}

std::string VXVerificationCodesList::navigationSubtitle(bool hasLoadedItems, std::size_t listedCount) {
    if (!hasLoadedItems) return KRTLookUpLocalizedString("Loading…", "Loading… (Navigation Subtitle)");
    return VXLocalizedCountString("%lu Verification Codes", listedCount);
}

Element VXVerificationCodesList::body(Context& cx) const {
    auto model = this->model;
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    const auto openURLWithinApp = cx.environment(VXOpenURLWithinAppEnvironmentKey);
    const auto openWindow = cx.environment(env::openWindow);
    auto isAddAlertPresented = cx.state<bool>("isAddVerificationCodeAlertPresented", false);
    const Binding<std::string> localSearchText = cx.state<std::string>("searchText", std::string()).binding();

    // `codes` holds every account with a code, `listed` those the search text leaves. Both are
    // needed below to tell having no codes from finding none: with 12 codes and no match, `listed`
    // is empty and `codes` is not.
    const auto codes = observe(cx, model->accountsWithTOTPCodes);
    const auto listed = observe(cx, model->listedAccountsWithTOTPCodes);
    const bool hasLoaded = observe(cx, model->hasLoadedItems);
    const std::string searchText = observe(cx, model->searchText);

    Element content;
    // Tests `codes`, not `listed`, so a search without a match never swaps the list for the empty
    // state. A window that is not compact keeps its list even when there are no codes.
    if (codes.empty() && compact) {
        content = hasLoaded ? Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::codes(), true)) : ProgressView();
    } else {
        auto selection = binding(cx, model, &VXVerificationCodesListModel::selectedAccountID);
        const std::string itemDetails(rawValue(VXWindowGroupIdentifier::itemDetails));
        Element rows = ForEach(listed, [](const VXAccount& account) { return account.id(); }, [&](const VXAccount& account) {
            // The row's action holds the model weakly, so a row that is still kept somewhere does
            // not prolong the model's life, and a press after the model is gone does nothing.
            std::weak_ptr<VXVerificationCodesListModel> weak = model;
            auto showDetails = [weak, id = account.id()] {
                if (auto m = weak.lock()) m->selectedAccountID.set(id);
            };
            return Element(VXVerificationCodeRow{account, searchText, showDetails});
        });
        // Opening the selection (a double click, or Return) opens the selected account in a
        // window of its own.
        auto openSelection = [weak = std::weak_ptr(model), openWindow, itemDetails] {
            auto m = weak.lock();
            if (!m) return;
            // The selection is read when the action runs, not when the list was built, so the
            // window opens for the account selected at that moment; with none selected, nothing
            // opens.
            if (const auto selected = m->selectedAccountID.get())
                openWindow(itemDetails, VXAppDetailsWindowView::windowValue(VXItem::ID::account(*selected)));
        };
        content = List(selection, {Section({rows})})
                      .style("selectionPrimaryAction", SelectionPrimaryAction::make(std::move(openSelection)))
                      .style("scrollContentBackground", std::string("visible"));
        if (!codes.empty() && listed.empty()) content = content.overlay(ContentUnavailableView(Label(noResultsTitle(searchText), "magnifyingglass")));
    }

    std::vector<Element> toolbar;
    // listedCodesShareCountdown is also true when none of the listed accounts has a generator,
    // since they then share the one empty value; the test inside keeps that case from
    // dereferencing an empty generator. Otherwise every listed generator has the same start and
    // period, so the first can stand for all.
    if (model->listedCodesShareCountdown()) {
        if (auto first = model->firstListedAccountWithCode(); first && first->totpGenerator()) {
            toolbar.push_back(Element(VXVerificationCodeCountdownView{*first->totpGenerator()})
                                  .font(Font{Font::Style::title3})
                                  .style("sharedBackgroundVisibility", std::string("hidden"))
                                  .accessibilityIdentifier("CodesCountdown"));
        }
    }
    toolbar.push_back(VXNewVerificationCodeButton{[isAddAlertPresented] { isAddAlertPresented.set(true); }});

    auto migration = otpauthMigrationURLModel;
    // The set-up alert ends with a generator (whose link the app's own handling opens) or an
    // error; only a migration link leads on, to the migration flow.
    auto finished = [isAddAlertPresented, openURLWithinApp, migration](const VXSetUpVerificationCodeResult& result) {
        using Kind = VXSetUpVerificationCodeAlertError::Kind;
        if (const auto* generator = std::get_if<KRTTOTPGenerator>(&result)) {
            isAddAlertPresented.set(false);
            if (auto url = generator->exportableURL()) openURLWithinApp(url->absoluteString());
            return;
        }
        const auto& error = std::get<VXSetUpVerificationCodeAlertError>(result);
        // A cancel leaves here, ahead of the log line, so that it is not recorded as a failure.
        if (error.kind == Kind::canceled) return;
        if (error.kind == Kind::isOtpauthMigrationURL) return migration->handleMigrationURL(error.migrationURL);
        // This goes into the log as public text, so it is a fixed word for the kind of error and
        // not the key or the image itself.
        KRTLog::vorerodid().error("Cannot create verification code generator. {}",
                                  {outside::log::Pub(error.kind == Kind::invalidSetupKey ? "invalidSetupKey" : "invalidQRCodeImage")});
    };
    Binding<bool> alertShown([isAddAlertPresented] { return isAddAlertPresented.get(); },
                             [isAddAlertPresented](bool shown) { isAddAlertPresented.set(shown); });

    Element view = Group({content})
                       .accessibilityIdentifier("VerificationCodesList")
                       .navigationTitle(navigationTitle(searchText))
                       .style("navigationSubtitle", navigationSubtitle(hasLoaded, listed.size()))
                       .toolbar(std::move(toolbar));
    view = VXSetUpVerificationCodeAlertViewModifier{alertShown, VXSetUpVerificationCodeAlertPurpose::general(), std::move(finished)}.apply(std::move(view));
    // Takes the same holder that `finished` captured; with another one, the link from the alert
    // would not reach this layer.
    view = VXHandleInboundTOTPMigrationURLModifier{migration, view};
    // The window's search field and the list's own text follow each other both ways, and the
    // list's text and the model's likewise.
    view = VXContentListSearchable{localSearchText, VXAppRootNavigationContent{model}}.apply(cx, std::move(view));
    // Text typed in the window's field thus passes through localSearchText to the model's
    // searchText, whose observer lists the accounts again.
    return VXSearchTextSync{cx.environment(VXSearchModelEnvironmentKey), localSearchText,
                            binding(cx, model, &VXVerificationCodesListModel::searchText)}
        .apply(std::move(view));
}
