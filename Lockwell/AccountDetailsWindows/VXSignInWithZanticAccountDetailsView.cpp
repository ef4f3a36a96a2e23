#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsView.h"

#include <ctime>
#include <optional>
#include <vector>

#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/CombinedAccountDetails/VXAppAccountDetailsCredentialSecurityView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLockwellStrings.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using DeleteConfiguration = std::optional<VXDeleteItemsAlertConfiguration>;

std::string localized(const char* english) { return KRTLookUpLocalizedString(english, std::nullopt, std::nullopt, VXLockwellStrings); }

// Dates of these details: the library's shared short date formatter (a medium date under the
// Vitrelle design), switched to say today and yesterday in words.
std::string relativeShortDate(outside::Date date) {
    auto& formatter = VXDateFormatter::shortDateFormatter();
    formatter.setDoesRelativeDateFormatting(true);
    return formatter.format(date);
}

// What the view reads of the account, each time it is built.
struct Facts {
    const VXAccount& account;
    std::optional<VXSignInWithZanticAccount> signIn;
    const KRTSavedAccount* record;
    bool isEditing;

    bool isNeverSaveMarker() const { return record && record->userIsNeverSaveMarker(); }
    bool isOwnAccount() const { return record && record->isCurrentUserOriginalContributor(); }
    std::optional<KRTSavedAccount::GroupID> groupID() const {
        if (record) return record->sharedGroupID();
        return account.mockData() ? account.mockData()->groupID : std::nullopt;
    }
};

Element fieldRow(const char* label, const char* copyLabel, std::string value, std::optional<std::string> copyValue, const char* identifier) {
    auto row = VXAccountFieldRow::make(localized(label), localized(copyLabel), std::move(value));
    row.copyValue = std::move(copyValue);
    return Element(std::move(row)).accessibilityIdentifier(identifier);
}

Element ownerRow(const Facts& f) {
    if (!f.signIn || !f.signIn->accountOwnerDisplayName) return {};
    return fieldRow("Zantic Account", "Copy Zantic Account", *f.signIn->accountOwnerDisplayName, f.signIn->accountOwnerFullName,
                    "SignInWithZanticOwnerRow");
}

bool sharesEmail(const VXSignInWithZanticAccount& signIn) {
    for (auto scope : signIn.sharedScopes)
        if (scope == VXSignInWithZanticAccountSharedScope::email) return true;
    return false;
}

// The relay address when there is one, else the owner's address where the app was given it.
Element emailRow(const Facts& f) {
    if (!f.signIn) return {};
    if (f.signIn->privateEmail) return fieldRow("Maskmail", "Copy Email", *f.signIn->privateEmail, std::nullopt, "SignInWithZanticEmailRow");
    if (f.signIn->accountOwnerPrimaryEmail && sharesEmail(*f.signIn))
        return fieldRow("Email", "Copy Email", *f.signIn->accountOwnerPrimaryEmail, std::nullopt, "SignInWithZanticEmailRow");
    return {};
}

std::vector<Element> groupRows(Context& cx, const Facts& f, const std::shared_ptr<VXGroupsStore>& groups) {
    std::vector<Element> rows;
    if (f.isNeverSaveMarker() || !groups || observe(cx, groups->groups).empty()) return rows;
    const auto groupID = f.groupID();
    if (f.isOwnAccount() && !f.isEditing) {
        rows.push_back(Element(VXMoveAccountToGroupPicker{.account = f.account, .title = localized("Group"), .displaysSectionHeader = true})
                           .accessibilityIdentifier("SignInWithZanticGroupPicker"));
    } else {
        std::optional<VXSharingGroup> group = groupID ? groups->group(*groupID) : std::nullopt;
        rows.push_back(LabeledContent(Text(localized("Group")), Text(group ? group->name : VXSharingGroup::notSharedTitle()))
                           .accessibilityIdentifier("SignInWithZanticGroupRow"));
    }
    if (auto contributor = f.account.originalContributorDisplayName())
        rows.push_back(LabeledContent(Text(localized("Contributed By")), Text(*contributor)).accessibilityIdentifier("SignInWithZanticContributorRow"));
    return rows;
}

Element createdRow(const Facts& f) {
    if (!f.signIn || !f.signIn->creationDate || !VXSignInWithZanticAccountDetailsView::showsCreatedRow(*f.signIn->creationDate)) return {};
    return LabeledContent(Text(localized("Created")), Text(relativeShortDate(*f.signIn->creationDate)))
        .accessibilityIdentifier("SignInWithZanticCreatedRow");
}

Element header(Context& cx, const Facts& f, const std::string& appName) {
    std::optional<std::string> subtitle;
    if (!KRTFeatureAvailability::isVitrelleEnabled() && f.signIn && f.signIn->creationDate) {
        const std::string format = localized("Created %@");
        auto filled = outside::formatLocalized(format, {outside::Value(relativeShortDate(*f.signIn->creationDate))});
        subtitle = filled.ok() ? std::move(filled).value() : format;
    }
    Element icon;
    if (f.signIn) {
        VXAccountIcon picture;
        picture.customTitle = appName;
        picture.siwzClientID = f.signIn->clientID;
        picture.placement = VXAccountIcon::Placement::accountHeader;
        picture.allowsRemoteIconLoading = true;
        picture.shouldUseDomainAssociatedBackgroundColor = true;
        picture.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
        picture.sharedAccountBadgeConfiguration =
            VXSharedAccountBadge::Configuration{f.groupID().has_value(), std::pair{0.2, 0.2}, 0.4, std::nullopt};
        if (f.record) {
            const auto apps = f.record->appIdentifiersFromAdditionalSites();
            if (!apps.empty()) picture.clientAppBundleIdentifier = apps.front();
        }
        icon = Element(std::move(picture));
    }
    // The title is never edited here: the header's field is bound to the app's name itself.
    auto focused = cx.state<bool>("titleFocused", true);
    return Element(VXAccountDetailHeaderView{.title = appName,
                                             .prompt = appName,
                                             .editableTitle = Binding<std::string>::constant(appName),
                                             .subtitle = std::move(subtitle),
                                             .isEditing = false,
                                             .focusBinding = VXFocusStateBinding(focused.binding()),
                                             .focusValue = true,
                                             .icon = std::move(icon)});
}

}  // namespace

VXSignInWithZanticAccountDetailsView::VXSignInWithZanticAccountDetailsView(VXAccount shown)
    : model(std::make_shared<VXSignInWithZanticAccountDetailsModel>()),
      accountStore(VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()),
      groupsStore(VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()),
      account(std::move(shown)) {
    if (auto signIn = account.signInWithZanticAccount()) localizedAppName = signIn->localizedAppName;
}

bool VXSignInWithZanticAccountDetailsView::showsCreatedRow(outside::Date creationDate) {
    std::tm start{};
    start.tm_year = 100;
    start.tm_mon = 0;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&start);
    if (seconds == static_cast<std::time_t>(-1)) return false;
    return creationDate.unixSeconds() >= static_cast<double>(seconds);
}

Element VXSignInWithZanticAccountDetailsView::body(Context& cx) const {
    auto editing = cx.state<bool>("isEditing", false);
    auto deleteConfiguration = cx.state<DeleteConfiguration>("deleteItemAlertConfiguration", std::nullopt);
    const auto presentation = cx.environment(VXAccountDetailsPresentationStyleEnvironmentKey);
    const bool isEditing = editing.get();
    const Facts f{account, account.signInWithZanticAccount(), account.savedAccountRecord(), isEditing};
    // The model made for the first value shown here stays, however often the host makes the view anew.
    const auto shownModel = cx.lazyState<std::shared_ptr<VXSignInWithZanticAccountDetailsModel>>("model", [made = model] { return made; }).get();
    const bool performing = observe(cx, shownModel->isPerformingAccountOperation);

    const VXAccount shown = account;
    auto deleteConfigurationBinding = deleteConfiguration.binding();
    Element destructive = Button(Text(localized(f.isOwnAccount() ? "Delete" : "Remove from Group")).foregroundStyle(Color::red()),
                                 [shown, deleteConfigurationBinding] {
                                     if (shown.isMock()) {
                                         KRTLog::signInWithZantic().debug(
                                             "Saved account nil, unable to show \xEF\xBC\x82Stop using Sign in with Zantic\xEF\xBC\x82 alert.");
                                         return;
                                     }
                                     deleteConfigurationBinding.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXAccount>{shown}));
                                 },
                                 ButtonRole::destructive)
                              .accessibilityIdentifier("SignInWithZanticDestructiveButton");

    std::vector<Element> sections;
    auto pushIf = [](std::vector<Element>& rows, Element row) {
        if (!row.isEmpty()) rows.push_back(std::move(row));
    };
    if (!isEditing) {
        std::vector<Element> rows{header(cx, f, localizedAppName)};
        pushIf(rows, ownerRow(f));
        pushIf(rows, emailRow(f));
        for (auto& row : groupRows(cx, f, groupsStore)) rows.push_back(std::move(row));
        pushIf(rows, createdRow(f));
        sections.push_back(Section(std::move(rows)));
        Frame full;
        full.maxWidth = Frame::infinity;
        full.alignment = Alignment{HorizontalAlignment::leading, VerticalAlignment::center};
        sections.push_back(Section({Element(VXAppAccountDetailsCredentialSecurityView{VXCombinedAccountDetailsModel::make(account), false})
                                        .frame(full)
                                        .accessibilityIdentifier("SignInWithZanticCredentialSecurity")}));
    } else {
        std::vector<Element> first{header(cx, f, localizedAppName)};
        pushIf(first, ownerRow(f));
        sections.push_back(Section(std::move(first)));
        std::vector<Element> email;
        if (f.signIn && f.signIn->privateEmail) {
            email.push_back(emailRow(f));
            email.push_back(HStack({Spacer(), Button(localized("Maskmail Settings"), [] { VXMaskmailManager::shared().openMaskmailSettings(); })
                                                  .accessibilityIdentifier("MaskmailSettingsButton")},
                                   std::nullopt, VerticalAlignment::center));
        } else {
            pushIf(email, emailRow(f));
        }
        sections.push_back(Section(std::move(email)));
        sections.push_back(Section(groupRows(cx, f, groupsStore)));
        sections.push_back(Section({HStack({Spacer(), destructive}, std::nullopt, VerticalAlignment::center)}));
    }

    std::vector<Element> toolbar;
    if (presentation == VXAccountDetailsPresentationStyle::detail) {
        if (performing) toolbar.push_back(ProgressView().style("controlSize", std::string("small")).accessibilityIdentifier("AccountOperationProgress"));
        toolbar.push_back(Spacer());
        if (!isEditing) {
            toolbar.push_back(Button(localized("Edit"), [editing] { editing.set(true); }).accessibilityIdentifier("EditButton"));
        } else {
            toolbar.push_back(Element(VXPlatformRoleButton{localized("Done"), ButtonRole::confirm, [editing] { editing.set(false); }})
                                  .keyboardShortcut(KeyboardShortcut::cancelAction())
                                  .accessibilityIdentifier("DoneButton"));
        }
    } else {
        const auto dismiss = cx.environment(env::dismiss);
        toolbar.push_back(destructive);
        toolbar.push_back(Element(VXPlatformRoleButton{localized("Done"), ButtonRole::close, [dismiss] { dismiss(); }})
                              .style("toolbarPlacement", std::string("confirmationAction"))
                              .accessibilityIdentifier("DoneButton"));
    }

    // The confirmed delete runs on a later turn of the main queue; the dialog does not wait.
    auto viewModel = shownModel;
    auto store = accountStore;
    Element content = Form(std::move(sections)).formStyle("grouped").toolbar(std::move(toolbar));
    content = VXItemsDeleteConfirmationDialog{deleteConfigurationBinding, [viewModel, store, shown](std::vector<VXItem>) {
                                                  outside::dispatch::Queue::main()->async([viewModel, store, shown] {
                                                      viewModel->isPerformingAccountOperation.set(true);
                                                      if (!store) return viewModel->isPerformingAccountOperation.set(false);
                                                      store->deleteCredentialTypes(KRTSavedAccountCredentialTypeSignInWithZantic, shown,
                                                                                   [viewModel] { viewModel->isPerformingAccountOperation.set(false); });
                                                  });
                                              }}
                  .apply(std::move(content));
    return content.focusedObject(shownModel, /*scene=*/true).accessibilityIdentifier("SignInWithZanticAccountDetailsView");
}
