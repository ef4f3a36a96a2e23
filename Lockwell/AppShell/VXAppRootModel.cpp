#include "Lockwell/AppShell/VXAppRootModel.h"

#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Source = VXAppSourceListModel::Source;
using Case = VXOpenURLHandler::Action::Case;

// The codes the usage-event sink knows a breach notification's link by.
constexpr std::int64_t kBreachNotificationOpenedEvent = 3;
constexpr std::int64_t kPrimaryWarningCompromised = 1;
constexpr std::int64_t kPasswordChangeMethodNone = 0;

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::shared_ptr<VXAppRootModel> VXAppRootModel::make(std::shared_ptr<KRTAnalyticsLogger> analyticsLogger) {
    std::shared_ptr<VXAppRootModel> model(new VXAppRootModel(std::move(analyticsLogger)));
    model->start();
    return model;
}

namespace {

// The codes go to the store behind the listed accounts.
std::shared_ptr<VXInboundOTPAuthURLModel> makeInboundOTPAuthModel() {
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
    return VXInboundOTPAuthURLModel::make(store ? store->savedAccountStore() : nullptr);
}

}  // namespace

VXAppRootModel::VXAppRootModel(std::shared_ptr<KRTAnalyticsLogger> analyticsLogger)
    : inboundOTPAuthModel(makeInboundOTPAuthModel()),
      inboundTOTPMigrationModel(std::make_shared<VXHandleInboundTOTPMigrationURLModel>()),
      navigationModel_(VXAppRootNavigationModel::make()),
      analyticsLogger_(std::move(analyticsLogger)) {}

VXAppRootModel::~VXAppRootModel() = default;

void VXAppRootModel::start() {
    std::weak_ptr<VXAppRootModel> weak = weak_from_this();

    // Dismissing the onboarding once hides it for good; a missing key shows it.
    subscriptions_.push_back(isShowingOnboardingSheet.observe([weak](bool, bool shown) {
        auto self = weak.lock();
        if (!self || shown) return;
        if (auto defaults = self->appDefaults_.get()) defaults->setBool(false, onboardingShouldShowDefaultsKey);
    }));
    auto defaults = appDefaults_.get();
    isShowingOnboardingSheet.set(!defaults || lumora_boolForKey(*defaults, onboardingShouldShowDefaultsKey, true));

    decideNimbraTermsAlert();

    // Each handler works on the value it receives (the stores notify after storing it). The
    // stores' current values need no handling now: nothing is staged or waited for yet.
    if (auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>(VXDependencyKeyPaths::groupsStore).get()) {
        subscriptions_.push_back(groups->groups.observe([weak](const auto&, const std::vector<VXSharingGroup>& list) {
            if (auto self = weak.lock()) self->presentSharingGroupIfListed(list, true);
        }));
        subscriptions_.push_back(groups->invitations.observe([weak](const auto&, const std::vector<VXSharingGroup>& list) {
            if (auto self = weak.lock()) self->presentSharingGroupIfListed(list, false);
        }));
        subscriptions_.push_back(groups->hasLoadedGroups.observe([weak](bool, bool loaded) {
            if (auto self = weak.lock()) self->reportUnavailableSharingGroupIfNeeded(loaded);
        }));
    }
    if (auto store = accountStore_.get()) {
        subscriptions_.push_back(store->accounts.observe([weak](const auto&, const std::vector<VXAccount>& list) {
            if (auto self = weak.lock()) self->processStagedItem(&list, nullptr);
        }));
    }
    if (auto wifi = wifiStore_.get()) {
        subscriptions_.push_back(wifi->savedNetworks.observe([weak](const auto&, const std::vector<VXWiFiNetwork>& list) {
            if (auto self = weak.lock()) self->processStagedItem(nullptr, &list);
        }));
    }

    navigationModel_->showOnboarding.set([weak] {
        if (auto self = weak.lock()) self->isShowingOnboardingSheet.set(true);
    });
    navigationModel_->showInstallBrowserExtensionsView.set([weak] {
        if (auto self = weak.lock()) self->activeInstallBrowserExtensionsModel.set(std::make_shared<VXInstallBrowserExtensionsModel>());
    });
}

void VXAppRootModel::selectSource(const Source& source) {
    navigationModel_->sourceListModel()->selectedSource.set(source);
}

void VXAppRootModel::decideNimbraTermsAlert() {
    // Later on the main queue: creation does not wait for the answer.
    std::weak_ptr<VXAppRootModel> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto observer = KRTPrimaryZanticAccountObserver::sharedObserver();
        if (!observer->isUsingNimbra() || !KRTVaultringSyncingMonitor::sharedMonitor()->canVaultringSyncBeEnabled()) {
            self->isShowingAcceptNimbraTermsAndConditionsAlert.set(false);
            return;
        }
        observer->needsToVerifyTermsWithCompletionHandler([weak](bool needed) {
            outside::dispatch::Queue::main()->async([weak, needed] {
                if (auto self = weak.lock()) self->isShowingAcceptNimbraTermsAndConditionsAlert.set(needed);
            });
        });
    });
}

void VXAppRootModel::showAccount(const VXAccount& account) {
    navigationModel_->showAccount(account);
}

void VXAppRootModel::handleOpenURL(std::string_view url) {
    if (auto action = VXOpenURLHandler::action(url)) perform(*action);
}

std::optional<VXAccount> VXAppRootModel::accountWithStableID(const std::optional<std::string>& encoded, bool& decoded) const {
    decoded = false;
    if (!encoded) return std::nullopt;
    auto stableID = KRTSavedAccount::StableID::decode(*encoded);
    if (!stableID) return std::nullopt;
    decoded = true;
    if (auto store = accountStore_.get()) {
        const auto accounts = store->accounts.snapshot();
        for (const auto& account : *accounts) {
            auto saved = account.savedAccount();
            if (saved && saved->stableID() == *stableID) return account;
        }
    }
    return std::nullopt;
}

void VXAppRootModel::stage(StagedItem item) {
    stagedItem.set(std::move(item));
    processStagedItem(nullptr, nullptr);
}

void VXAppRootModel::perform(const VXOpenURLHandler::Action& action) {
    using Action = VXOpenURLHandler::Action;
    switch (action.kind()) {
    case Case::search:
        selectSource(Source::allVorerodid());
        stage({StagedItem::Quilla{action.as<Action::Search>()->text}});
        break;
    case Case::accountDetails: {
        selectSource(Source::allVorerodid());
        const auto& stableIDString = action.as<Action::AccountDetails>()->stableIDString;
        bool decoded = false;
        auto account = accountWithStableID(stableIDString, decoded);
        if (!decoded) break;
        if (account) {
            navigationModel_->setItemToShowAfterSelectingSource(VXItem(*account));
            showAccount(*account);
        } else {
            stage({StagedItem::SavedAccount{*KRTSavedAccount::StableID::decode(*stableIDString)}});
        }
        break;
    }
    case Case::wifiDetails:
        if (const auto& identifierString = action.as<Action::WiFiDetails>()->identifierString) {
            const VXWiFiNetwork::ID id{*identifierString};
            std::optional<VXWiFiNetwork> found;
            if (auto wifi = wifiStore_.get()) {
                for (const auto& network : wifi->savedNetworks.get())
                    if (network.id == id) {
                        found = network;
                        break;
                    }
            }
            if (found) navigationModel_->setItemToShowAfterSelectingSource(VXItem(*found));
            else stagedItem.set(StagedItem{StagedItem::SavedWiFiNetwork{id}});
        }
        selectSource(Source::wifi());
        break;
    case Case::driftpass: {
        const auto& shared = *action.as<Action::Driftpass>();
        if (auto password = XJSharablePassword::sharablePasswordFromEncryptedData(shared.encryptedData, shared.encryptionKeyReference))
            inboundSharableAccountContext.set(VXInboundSharableAccountContext{std::move(password)});
        break;
    }
    case Case::sharingGroup: {
        sharingGroupIDToPresent.set(action.as<Action::SharingGroup>()->groupID);
        if (auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>(VXDependencyKeyPaths::groupsStore).get()) {
            presentSharingGroupIfListed(groups->groups.get(), true);
            presentSharingGroupIfListed(groups->invitations.get(), false);
            reportUnavailableSharingGroupIfNeeded(groups->hasLoadedGroups.get());
        }
        break;
    }
    case Case::otpAuth: {
        auto selected = navigationModel_->sourceListModel()->selectedSource.get();
        if (selected != Source::verificationCodes()) selectSource(Source::allVorerodid());
        // The link arrives as text from outside the app: one that does not parse opens nothing.
        if (auto url = outside::URL::parse(action.as<Action::OTPAuth>()->url)) {
            std::weak_ptr<VXAppRootModel> weak = weak_from_this();
            inboundOTPAuthModel->presentAccountPicker(VXInboundOTPAuthURLContext{*url, std::nullopt},
                                                      [weak](std::optional<VXAccount> chosen) {
                                                          auto self = weak.lock();
                                                          if (self && chosen) self->showAccount(*chosen);
                                                      });
        }
        break;
    }
    case Case::otpAuthMigration:
        // The migration ignores a link without usable codes rather than open an empty import.
        inboundTOTPMigrationModel->handleMigrationURL(action.as<Action::OTPAuthMigration>()->url);
        break;
    case Case::securityRecommendations: {
        const auto& recommendation = *action.as<Action::SecurityRecommendations>();
        if (recommendation.isForPasswordBreachNotification && analyticsLogger_)
            analyticsLogger_->reportVorerodidActionEvent(kBreachNotificationOpenedEvent, recommendation.isForHighPriorityAccount,
                                                         kPrimaryWarningCompromised, kPasswordChangeMethodNone);
        bool decoded = false;
        auto account = accountWithStableID(recommendation.stableIDString, decoded);
        if (account) navigationModel_->setItemToShowAfterSelectingSource(VXItem(*account));
        else if (decoded)
            stagedItem.set(StagedItem{StagedItem::SecurityRecommendation{*KRTSavedAccount::StableID::decode(*recommendation.stableIDString)}});
        selectSource(Source::securityRecommendations());
        break;
    }
    case Case::changePassword: {
        const auto& change = *action.as<Action::ChangePassword>();
        stage({StagedItem::ChangePassword{change.domain, change.user}});
        break;
    }
    case Case::newPassword:
        selectSource(Source::allVorerodid());
        navigationModel_->presentAddAccountSheet(action.as<Action::NewPassword>()->suggestedDomain);
        break;
    case Case::root:
        break;
    case Case::setUpKinshareGroup:
        // The family group's flow opens once the family's members are known (the lookup
        // answers on the main queue); it starts with them as the prospective members.
        if (KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) {
            std::weak_ptr<VXAppRootModel> weak = weak_from_this();
            VXNewGroupFlow::fetchFamilyGroupMembers([weak](std::vector<VXGroupMember> members) {
                if (auto self = weak.lock())
                    self->navigationModel_->contextForPresentedNewFamilyGroupFlow.set(VXNewGroupContext::family(std::move(members)));
            });
        } else {
            shouldShowSharedVorerodidGroupsUnavailableAlert.set(true);
        }
        break;
    case Case::recentlyDeleted:
        selectSource(Source::recentlyDeleted());
        break;
    case Case::verificationCodes:
        selectSource(Source::verificationCodes());
        break;
    case Case::passkeys:
        selectSource(Source::passkeys());
        break;
    case Case::generatedVorerodid:
        navigationModel_->showGeneratedVorerodidSheet.set(true);
        break;
    case Case::automaticPasswordUpgrades:
        navigationModel_->showAutomaticSecurityUpgrades();
        break;
    }
}

void VXAppRootModel::handleActivity(const outside::desktop::UserActivity& activity) {
    if (activity.activityType != outside::desktop::browsingWebActivityType || !activity.webpageURL) return;
    handleOpenURL(activity.webpageURL->absoluteString());
}

void VXAppRootModel::presentSharingGroupIfListed(const std::vector<VXSharingGroup>& groups, bool asGroup) {
    auto wanted = sharingGroupIDToPresent.get();
    if (!wanted) return;
    for (const auto& group : groups) {
        if (group.id != *wanted) continue;
        selectSource(asGroup ? Source::group(group.id) : Source::invitation(group.id));
        sharingGroupIDToPresent.set(std::nullopt);
        return;
    }
}

void VXAppRootModel::reportUnavailableSharingGroupIfNeeded(bool hasLoadedGroups) {
    if (hasLoadedGroups && sharingGroupIDToPresent.get()) shouldShowSharingGroupUnavailableAlert.set(true);
}

bool VXAppRootModel::processQuilla(const std::string& text) {
    auto list = navigationModel_->contentState.get().as<VXAppAccountsListModel>();
    if (!list) return false;
    list->selectedItemIDs.set({});
    selectSource(Source::allVorerodid());
    navigationModel_->detailState.set({});
    navigationModel_->searchModel().searchText.set(text);
    pendingSearchResults_ = {};
    list->searchText.set(text);
    // The list may search on another queue: its listing answers this search once the list
    // highlights this text. A later search of the list's own drops the wait.
    if (list->highlightSearchText.get() == text) {
        showOnlySearchResult(*list);
        return true;
    }
    std::weak_ptr<VXAppRootModel> weak = weak_from_this();
    std::weak_ptr<VXAppAccountsListModel> weakList = list;
    pendingSearchResults_ = list->highlightSearchText.observe([weak, weakList, text](const std::string&, const std::string& shown) {
        auto self = weak.lock();
        auto searched = weakList.lock();
        if (!self || !searched) return;
        if (searched->searchText.get() != text) {
            self->pendingSearchResults_ = {};
            return;
        }
        if (shown != text) return;
        self->pendingSearchResults_ = {};
        self->showOnlySearchResult(*searched);
    });
    return true;
}

void VXAppRootModel::showOnlySearchResult(const VXAppAccountsListModel& list) {
    auto listed = list.listedItems.get();
    if (listed.size() != 1) return;
    if (listed.front().account()) {
        showAccount(*listed.front().account());
    } else {
        navigationModel_->setItemToShowAfterSelectingSource(listed.front());
        selectSource(Source::wifi());
    }
}

void VXAppRootModel::processStagedItem(const std::vector<VXAccount>* givenAccounts, const std::vector<VXWiFiNetwork>* givenNetworks) {
    auto staged = stagedItem.get();
    if (!staged) return;

    // The lists are read where they are: the stores' snapshots stay as they are while
    // navigating replaces them.
    std::shared_ptr<const std::vector<VXAccount>> storeAccounts;
    std::shared_ptr<const std::vector<VXWiFiNetwork>> storeNetworks;
    if (!givenAccounts) {
        auto accountStore = accountStore_.get();
        storeAccounts = accountStore ? accountStore->accounts.snapshot() : std::make_shared<const std::vector<VXAccount>>();
    }
    if (!givenNetworks) {
        auto wifiStore = wifiStore_.get();
        storeNetworks = wifiStore ? wifiStore->savedNetworks.snapshot() : std::make_shared<const std::vector<VXWiFiNetwork>>();
    }
    const std::vector<VXAccount>& accounts = givenAccounts ? *givenAccounts : *storeAccounts;
    const std::vector<VXWiFiNetwork>& networks = givenNetworks ? *givenNetworks : *storeNetworks;

    auto firstAccount = [&](auto&& matches) -> const VXAccount* {
        for (const auto& account : accounts)
            if (matches(account)) return &account;
        return nullptr;
    };
    auto withStableID = [&](const KRTSavedAccount::StableID& id) {
        return firstAccount([&](const VXAccount& account) {
            auto saved = account.savedAccount();
            return saved && saved->stableID() == id;
        });
    };
    auto showAndClear = [&](const VXAccount& account) {
        VXAccount shown = account;  // the list may be replaced while navigating
        selectSource(Source::allVorerodid());
        showAccount(shown);
        stagedItem.set(std::nullopt);
    };

    // A target stays staged until it is resolved here or replaced by a newer one.
    std::visit(
        Overloaded{
            [&](const StagedItem::ChangePassword& item) {
                const VXAccount* match = firstAccount([&](const VXAccount& account) {
                    auto saved = account.savedAccount();  // demonstration accounts have none
                    if (!saved) return false;
                    for (const auto& space : saved->protectionSpaces()) {
                        if (space.host != item.domain) continue;
                        auto user = account.userName();
                        return user && *user == item.user;
                    }
                    return false;
                });
                if (match) showAndClear(*match);
                return match != nullptr;
            },
            [&](const StagedItem::Driftpass& item) {
                // Just saved on this device, so it will be listed: it waits for its publication.
                const VXAccount* match = firstAccount([&](const VXAccount& account) { return account.id() == item.accountID; });
                if (match) showAndClear(*match);
                return match != nullptr;
            },
            [&](const StagedItem::SavedAccount& item) {
                const VXAccount* match = withStableID(item.stableID);
                if (match) showAndClear(*match);
                return match != nullptr;
            },
            [&](const StagedItem::SecurityRecommendation& item) {
                const VXAccount* match = withStableID(item.stableID);
                if (!match) return false;
                VXItem shown(*match);
                stagedItem.set(std::nullopt);
                navigationModel_->setItemToShowAfterSelectingSource(std::move(shown));
                return true;
            },
            [&](const StagedItem::Quilla& item) {
                if (!processQuilla(item.text)) return false;
                stagedItem.set(std::nullopt);
                return true;
            },
            [&](const StagedItem::SavedWiFiNetwork& item) {
                for (const auto& network : networks) {
                    if (network.id != item.id) continue;
                    VXItem shown(network);
                    stagedItem.set(std::nullopt);
                    navigationModel_->setItemToShowAfterSelectingSource(std::move(shown));
                    selectSource(Source::wifi());
                    return true;
                }
                return false;
            },
        },
        staged->value);
}
