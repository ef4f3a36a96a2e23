/*
 * Runs the creation of a shared group as a small state machine whose state is a one-element
 * navigation path. body builds closures that destination hands to the screens: the form leads,
 * directly or past the device list, to handleGroupCreated, which offers the account picker or
 * moves the given account. Both routes meet in showComposeMessageStepOrFinish, which shows the
 * message step or ends the flow. The closures share the path, the alert flag and the failure data
 * through view state, while each step after the form carries its own group.
 */
#include "Lockwell/GroupManagement/VXNewGroupFlow.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/GroupManagement/VXDeviceListView.h"
#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Lockwell/GroupManagement/VXNewGroupOnboardingView.h"
#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Step = VXNewGroupFlow::Step;
using MoveFailure = VXNewGroupFlow::MoveAccountFailureAlertData;

}  // namespace

VXNewGroupFlow::MoveAccountsConfiguration VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(VXAccount account) {
    return {std::make_shared<const VXAccount>(std::move(account))};
}

bool operator==(const VXNewGroupFlow::MoveAccountsConfiguration& a, const VXNewGroupFlow::MoveAccountsConfiguration& b) {
    // Null equals only null, and this is settled before the dereference below. Otherwise the
    // accounts themselves are compared, so two separate pointers to equal accounts count as equal.
    if (!a.account || !b.account) return !a.account && !b.account;
    return *a.account == *b.account;
}

void VXNewGroupFlow::fetchFamilyGroupMembers(std::function<void(std::vector<VXGroupMember>)> completion) {
    using Manager = _HZAccountSharingGroupMemberDataManager;
    hz_getVaultringSharingParticipantsForFamilyMembersWithCompletionHandler(
        *VaultringSharingGroupManager::sharedManager(), [completion = std::move(completion)](std::vector<Manager::Participant> participants) {
            std::vector<VXGroupMember> members;
            for (const auto& data : Manager::sharedManager()->groupMemberDataForGroupParticipants(participants))
                members.push_back(VXGroupMember::fromParticipant(data));
            if (completion) completion(std::move(members));
        });
}

std::vector<VXGroupMember> VXNewGroupFlow::invitedMembers(const VXSharingGroup& group) {
    std::vector<VXGroupMember> invited;
    // A group of the user, A and B gives A and B; a group of the user alone gives an empty list,
    // which makes the flow pass over the message step.
    for (const auto& member : group.members) {
        if (!member.isCurrentUser) invited.push_back(member);
    }
    return invited;
}

Element VXNewGroupFlow::body(Context& cx) const {
    // initialPath only seeds the state. Without it the path holds a default Step, whose kind is
    // onboarding; an empty vector passed in stays empty until a step is set.
    auto path = cx.state<std::vector<Step>>("path", initialPath.value_or(std::vector<Step>{Step{}}));
    // Every change of step replaces the whole path: it never holds more than one step.
    struct StepSetter {
        State<std::vector<Step>> path;
        void set(Step next) const { path.set({std::move(next)}); }
    };
    const StepSetter step{path};
    auto alertPresented = cx.state<bool>("isPresentingMoveAccountFailureAlert", false);
    auto failure = cx.state<std::optional<MoveFailure>>("moveAccountFailureAlertData", initialMoveAccountFailureAlertData);
    const DismissAction dismiss = cx.environment(env::dismiss);
    auto groupsStore = this->groupsStore ? this->groupsStore : VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    auto accountStore = this->accountStore ? this->accountStore : VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    // Observed: the flow is evaluated again when the groups or the accounts change.
    if (groupsStore) observe(cx, groupsStore->groups);
    if (accountStore) observeSnapshot(cx, accountStore->accounts);
    auto debugSettings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>{VXDependencyKeyPaths::debugSettingsManager}.get();
    const auto configuration = moveAccountsConfiguration;

    auto publish = [groupsStore](const VXSharingGroup& group, std::optional<std::string> movedAccountID) {
        if (groupsStore) groupsStore->newlyCreatedGroup.set(VXNewlyCreatedGroup{group.id, std::move(movedAccountID)});
    };
    auto finish = [dismiss] {
        if (auto review = VXDependency<std::shared_ptr<VXWareyardReviewController>>{VXDependencyKeyPaths::reviewController}.get()) {
            review->createdSharedGroup();
        }
        dismiss();
    };
    // The message to the invited members when there are some and a messaging service is there;
    // true when that step is shown, else the flow ends.
    auto messagingAvailable = chirplineAvailabilityProvider;
    // The result matters after an account move: true leaves publishing to the end of the message
    // step, false means finish has already run and the caller must publish.
    auto showComposeMessageStepOrFinish = [step, finish, messagingAvailable](const VXSharingGroup& group) {
        if (!invitedMembers(group).empty() && messagingAvailable && messagingAvailable->isAvailable()) {
            step.set(Step{Step::Kind::composeMessage, group});
            return true;
        }
        finish();
        return false;
    };
    // The id is computed from the account and the target group instead of being read back after
    // the move. A mock account gives no id, so the group is published without one.
    auto movedAccountID = [](const VXAccount& account, const VXSharingGroup& group) {
        return account.isMock() ? std::nullopt : std::optional(VXAccount::generateNewID(account, group.id));
    };
    // Entered from the form or from the device list, once the group exists. Without a configured
    // account it goes on to the picker; with one it starts the move and continues from the
    // callback.
    auto handleGroupCreated = [configuration, accountStore, publish, showComposeMessageStepOrFinish, movedAccountID, alertPresented, failure,
                               step](const VXSharingGroup& group) {
        if (!configuration.account) {
            // Published before the picker opens, since there is no moved account to wait for;
            // finishAfterComposeMessage therefore does not publish on this route.
            publish(group, std::nullopt);
            if (accountStore && !accountStore->accounts.get().empty()) step.set(Step{Step::Kind::shareAccounts, group});
            else showComposeMessageStepOrFinish(group);
            return;
        }
        auto account = configuration.account;
        // Without an account store the move cannot be tried, so it is treated like a failed one:
        // the alert opens and its OK button carries the flow on.
        if (!accountStore) {
            failure.set(MoveFailure{account, group});
            alertPresented.set(true);
            publish(group, std::nullopt);
            return;
        }
        accountStore->moveAccount(*account, group.id, true,
                                  [accountStore, account, group, publish, showComposeMessageStepOrFinish, movedAccountID, alertPresented,
                                   failure](outside::Status moved) {
                                      // The group exists even though the move failed, so it is
                                      // published here with no moved account. The path is left
                                      // alone; the alert's OK button takes the next step.
                                      if (!moved) {
                                          // The data is set before the flag, so an opening alert
                                          // finds its account and group.
                                          failure.set(MoveFailure{account, group});
                                          alertPresented.set(true);
                                          publish(group, std::nullopt);
                                          return;
                                      }
                                      // With the message step shown, its end publishes the group.
                                      if (showComposeMessageStepOrFinish(group)) return;
                                      // Reached only after finish has asked for the dismissal, so
                                      // publishing and ending the ignored notifications fall to
                                      // this callback.
                                      publish(group, movedAccountID(*account, group));
                                      accountStore->endIgnoringAccountStoreChangeNotifications();
                                  });
    };
    // Ends the flow after the message step. It publishes only when an account was configured,
    // because the picker route has already published the group by then.
    auto finishAfterComposeMessage = [configuration, accountStore, publish, finish, movedAccountID](const VXSharingGroup& group) {
        finish();
        if (configuration.account) publish(group, movedAccountID(*configuration.account, group));
        if (accountStore) accountStore->endIgnoringAccountStoreChangeNotifications();
    };

    // One screen per step; none offers a way back to an earlier step.
    auto destination = [&](const Step& current) -> Element {
        Element content;
        // The last three kinds dereference current.group, so a Step of one of those kinds must
        // carry a group, also when it comes from initialPath.
        switch (current.kind) {
            case Step::Kind::onboarding:
                content = VXNewGroupOnboardingView{[step, dismiss](VXNewGroupOnboardingView::Action action) {
                    if (action == VXNewGroupOnboardingView::Action::continue_) step.set(Step{Step::Kind::createGroup});
                    else dismiss();
                }};
                break;
            case Step::Kind::createGroup: {
                // The family group arrives named, with the family to invite.
                std::string name = context.isFamily() ? KRTLookUpLocalizedString("Family Vorerodid", "Family Vorerodid (group name)") : std::string();
                std::vector<VXGroupMember> members = context.familyMembers.value_or(std::vector<VXGroupMember>{});
                VXCreateGroupView form{name, members, [step, dismiss, handleGroupCreated](const VXCreateGroupView::Action& action) {
                    if (action.kind == VXCreateGroupView::Action::Kind::cancel) {
                        dismiss();
                        return;
                    }
                    const auto& availability = action.deviceSharingAvailability;
                    // If even one device cannot take part, the group and the availability travel
                    // in the next step, and handleGroupCreated waits until the device list reports
                    // back. No availability, or an empty device list, goes on at once.
                    if (availability && !availability->devicesWithSharingUnavailable().empty()) {
                        step.set(Step{Step::Kind::showDevicesRequiringUpdate, action.group, availability});
                        return;
                    }
                    handleGroupCreated(action.group);
                }};
                if (makeCreateGroupModel) form.model = [make = makeCreateGroupModel, name, members] { return make(name, members); };
                content = form;
                break;
            }
            case Step::Kind::showDevicesRequiringUpdate:
                // Interactive dismissal is off from this step on: the group exists, and leaving
                // the sheet that way would skip the remaining steps, such as moving the account
                // and publishing the group.
                content = Element(VXDeviceListView{current.availability, [handleGroupCreated, group = *current.group] { handleGroupCreated(group); }})
                              .style("interactiveDismissDisabled", true);
                break;
            case Step::Kind::shareAccounts: {
                // Copied because the closure below can outlive this call, while current is only a
                // reference.
                const VXSharingGroup group = *current.group;
                content = Element(VXMoveAccountsList{group, VXMoveAccountsList::Context::onboarding,
                                                     [showComposeMessageStepOrFinish, group] { showComposeMessageStepOrFinish(group); }})
                              .style("interactiveDismissDisabled", true);
                break;
            }
            case Step::Kind::composeMessage: {
                const VXSharingGroup group = *current.group;
                // One closure serves both the supplied screen and the default page; whichever
                // action the default page reports, the flow ends.
                auto done = [finishAfterComposeMessage, group] { finishAfterComposeMessage(group); };
                content = composeMessage ? composeMessage(group, invitedMembers(group), done)
                                         : Element(VXNotifyGroupMembersView{group, invitedMembers(group), [done](VXNotifyGroupMembersView::Action) { done(); }});
                content = content.style("interactiveDismissDisabled", true);
                break;
            }
        }
        return content.style("navigationBarBackButtonHidden", true);
    };

    OngoingCredentialSharingAlertConfiguration::Accounts failedAccounts;
    std::optional<std::string> failedGroupName;
    if (const auto data = failure.get()) {
        // A mock account adds nothing to the list, though the group's name is still passed.
        // Without failure data the subtitle gets an empty list and no name.
        if (!data->account->isMock()) failedAccounts.push_back(data->account->savedAccount());
        failedGroupName = data->group.name;
    }
    Binding<bool> alertBinding([alertPresented] { return alertPresented.get(); }, [alertPresented](bool v) { alertPresented.set(v); });
    Frame frame = Frame::widths(std::nullopt, 506, 800);
    frame.minHeight = 300;
    frame.idealHeight = 500;
    frame.maxHeight = std::numeric_limits<double>::max();
    return NavigationStack(path.binding(), EmptyView(), destination)
        .alert(OngoingCredentialSharingAlertConfiguration::alertTitleForFailingToMoveToGroup(), alertBinding,
               {Button(KRTLookUpLocalizedString("OK"), [failure, showComposeMessageStepOrFinish] {
                   // Resumes what the failed move interrupted: with invited members and messaging
                   // available the message step follows, otherwise the flow ends. Without data
                   // nothing happens.
                   if (auto data = failure.get()) showComposeMessageStepOrFinish(data->group);
               })},
               Text(OngoingCredentialSharingAlertConfiguration::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(
                   failedAccounts, failedGroupName)))
        .onAppear([path, step, groupsStore, debugSettings] {
            // A user who already has a group knows what one is, unless the debug switch asks for
            // the introduction. Only the introduction is skipped: a flow shown again past it keeps
            // its step, so that a group already created is not created a second time.
            const bool hasGroups = groupsStore && !groupsStore->groups.get().empty();
            const bool forceOnboarding = debugSettings && debugSettings->alwaysShowSharedGroupOnboarding.get();
            const auto shown = path.get();
            // For a user with one group and the debug switch off, a path of onboarding becomes
            // createGroup, while a path of composeMessage stays. An empty path is treated like
            // onboarding.
            if (hasGroups && !forceOnboarding && (shown.empty() || shown.back().kind == Step::Kind::onboarding)) step.set(Step{Step::Kind::createGroup});
        })
        .frame(frame)
        .accessibilityIdentifier("NewGroupFlow");
}
