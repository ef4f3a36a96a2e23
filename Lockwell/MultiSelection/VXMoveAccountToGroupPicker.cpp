/*
 * Offers the groups an account can move to and turns a choice into a request for the move alert or
 * the new-group sheet. A choice is stored as the selection and then written to the presentation
 * state, as an alert configuration or as the account bound for a new group. Once either goes back
 * to nothing, the selection returns to the account's current group. The account store's answers
 * are gathered on a background queue and cached, and the options read them to decide whether they
 * are disabled. The presentation state belongs to the picker or to an embedding view, and in the
 * second case the picker attaches no alert or sheet itself.
 */
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"

#include <map>
#include <variant>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupManagement/VXNewGroupSheet.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

using MovePicker = VXMoveAccountToGroupPicker;
using Selection = MovePicker::Selection;
using GroupID = MovePicker::GroupID;
using Viability = VXMoveAccountToGroupAlert::Configuration::MoveViability;

namespace {

// The account store's answers for one account: whether it can move into each group, and
// whether it can leave its group.
struct MoveAccountCache {
    // A group missing from the map has not been asked about, which is different from a stored
    // false.
    std::map<GroupID, bool> canMoveToGroup;
    bool canStopSharing = false;
    // Nullopt means not known, and callers must not read it as a refusal. With A stored as true
    // and B as false, A gives true, B gives false and C gives nullopt. No id asks about leaving
    // the group, which has an answer in any filled cache.
    std::optional<bool> canMove(const std::optional<GroupID>& id) const {
        if (!id) return canStopSharing;
        auto found = canMoveToGroup.find(*id);
        if (found == canMoveToGroup.end()) return std::nullopt;
        return found->second;
    }
    friend bool operator==(const MoveAccountCache&, const MoveAccountCache&) = default;
};

// Gives nullopt both for no id and for an id that is not in the list, so the result alone does not
// tell the two apart.
std::optional<VXSharingGroup> groupWithID(const std::vector<VXSharingGroup>& groups, const std::optional<GroupID>& id) {
    if (!id) return std::nullopt;
    for (const auto& group : groups)
        if (group.id == *id) return group;
    return std::nullopt;
}

// Where the presentation state lives: the picker's own, or the embedding view's, reached
// through its binding, with whether options count as choosable before the cache answers.
struct PresentationStateStorage {
    struct External {
        Binding<MovePicker::PresentationState> binding;
        // Counts only while the cache has no answer for an option; an answer from the store takes
        // precedence.
        bool assumeCanMoveToGroup = false;
    };
    // Writing a new state never changes which alternative is held: an external storage keeps its
    // binding, and an internal one gets a new value.
    std::variant<MovePicker::PresentationState, External> value;

    static PresentationStateStorage internal(MovePicker::PresentationState state) { return {std::move(state)}; }
    static PresentationStateStorage external(Binding<MovePicker::PresentationState> binding, bool assumeCanMoveToGroup) {
        return {External{std::move(binding), assumeCanMoveToGroup}};
    }
    const External* externalStorage() const { return std::get_if<External>(&value); }

    MovePicker::PresentationState state() const {
        if (const auto* outer = externalStorage()) return outer->binding.get();
        return std::get<MovePicker::PresentationState>(value);
    }
    // Through the binding when external (the flag stays), else the picker's own value.
    void setState(MovePicker::PresentationState newValue) {
        if (const auto* outer = externalStorage()) return outer->binding.set(std::move(newValue));
        value = std::move(newValue);
    }
};

}  // namespace

Element MovePicker::body(Context& cx) const {
    const std::optional<GroupID> currentGroupID = account.groupID();
    // Starts at the account's own group; with no group id this is the "not shared" option.
    auto selection = cx.state<Selection>("groupPickerSelection", Selection::group(currentGroupID));
    auto storage = cx.lazyState<PresentationStateStorage>("presentationStateStorage", [this] {
        return presentationState ? PresentationStateStorage::external(*presentationState, assumeCanMoveToGroup)
                                 : PresentationStateStorage::internal(PresentationState{});
    });
    // Empty until the background task below delivers, which is different from a filled cache that
    // refuses every move.
    auto cache = cx.state<std::optional<MoveAccountCache>>("moveAccountCache", std::nullopt);
    const Binding<PresentationState> state([storage] { return storage.get().state(); },
                                           [storage](PresentationState value) {
                                               // An external state is written through its binding
                                               // and the storage stays as it was. An internal one
                                               // has changed only in this local copy, which must be
                                               // stored back or the new value would be lost.
                                               auto now = storage.get();
                                               const bool external = now.externalStorage() != nullptr;
                                               now.setState(std::move(value));
                                               if (!external) storage.set(std::move(now));
                                           });
    const auto* outer = storage.get().externalStorage();
    const bool external = outer != nullptr;
    const bool assume = outer && outer->assumeCanMoveToGroup;

    const auto accountStore = this->accountStore;
    const auto groupsStore = this->groupsStore;
    if (accountStore) {
        // Observed as a whole: every publication of the store evaluates the picker again.
        observeSnapshot(cx, accountStore->accounts);
        observe(cx, accountStore->hasLoadedAccounts);
    }
    std::vector<VXSharingGroup> groups;
    if (groupsStore) {
        groups = observe(cx, groupsStore->groups);
        // Observed only so that a change in the invitations evaluates the picker again; the value
        // is not used.
        observe(cx, groupsStore->invitations);
    }

    // The current place comes first, since moving there would change nothing, then the store's
    // answer, then the fallback. Before the cache is filled, a picker with its own state disables
    // each group, while an embedded one that assumes moves are possible disables only the current
    // group.
    auto isSelectionDisabled = [=](const std::optional<GroupID>& id) {
        if (id == currentGroupID) return true;
        if (const auto& filled = cache.get())
            if (auto answer = filled->canMove(id)) return !*answer;
        return external ? !assume : true;
    };

    auto optionLabel = [groupsStore](const Selection& option) -> Element {
        switch (option.kind) {
            case Selection::Kind::group:
                // An absent id and a group the store does not hold both end at the "not shared"
                // label below.
                if (option.groupID && groupsStore)
                    if (auto group = groupsStore->group(*option.groupID)) return Label(group->name, "person.2");
                return Label(VXSharingGroup::notSharedTitle(), "person");
            case Selection::Kind::stopSharing: return Label(VXSharingGroup::stopSharingTitle(), "person");
            case Selection::Kind::newGroup: return Label(KRTLookUpLocalizedString("New Group…"), "plus.circle");
        }
        return {};
    };

    // Two sections: the groups (headed "Move To Group" where asked), then, for an account in a
    // group, leaving it.
    // An option whose selection is disabled is drawn disabled and cannot be chosen.
    auto offer = [&](std::vector<Element>& into, const Selection& option, bool disabled) {
        // The option itself is the tag, so it is the value that reaches the `chosen` binding when
        // the user picks it.
        into.push_back(optionLabel(option).tag(option).disabled(disabled));
    };
    // While "not shared" is selected it is listed, disabled, so that the selection has a matching
    // option. Otherwise the way out of the group gets a section of its own.
    const bool showsNotShared = selection.get() == Selection::group(std::nullopt);
    std::vector<Element> groupOptions;
    if (showsNotShared) offer(groupOptions, Selection::group(std::nullopt), true);
    for (const auto& group : groups) offer(groupOptions, Selection::group(group.id), isSelectionDisabled(group.id));
    // Never disabled, as it does not depend on the store's answers for existing groups.
    offer(groupOptions, Selection::newGroup(), false);
    std::vector<Element> options;
    options.push_back(Section(std::move(groupOptions), displaysSectionHeader ? Text(KRTLookUpLocalizedString("Move To Group")) : Element())
                          .accessibilityIdentifier("MoveToGroupOptions"));
    if (!showsNotShared) {
        std::vector<Element> leaving;
        offer(leaving, Selection::stopSharing(), isSelectionDisabled(std::nullopt));
        options.push_back(Section(std::move(leaving)).accessibilityIdentifier("StopSharingOption"));
    }

    // The closures below run after this evaluation, so they hold a copy of the account and not the
    // picker's field.
    const VXAccount moving = account;
    // Moves nothing itself: it fills in the alert's configuration. A refused move goes there too,
    // so that the alert can explain the refusal.
    auto requestMove = [=](const std::optional<GroupID>& target) {
        std::optional<bool> allowed;
        if (const auto& filled = cache.get()) allowed = filled->canMove(target);
        // When the cache has no answer, the store is asked directly, and a missing store counts as
        // a refusal. From here on `allowed` holds a value, which the check below relies on.
        if (!allowed) allowed = accountStore && accountStore->canMove(moving, target);
        const std::vector<VXSharingGroup> known = groupsStore ? groupsStore->groups.get() : std::vector<VXSharingGroup>{};
        VXMoveAccountToGroupAlert::Configuration configuration{moving, groupWithID(known, currentGroupID), groupWithID(known, target),
                                                               Viability::canPerform};
        if (!*allowed) {
            const auto saved = moving.savedAccount();
            const auto savedStore = accountStore ? accountStore->savedAccountStore() : nullptr;
            // An absent target asks about a conflict in the user's own passwords. Without a saved
            // account or its store no conflict can be found, and the refusal is put down to
            // permission.
            const bool conflict = saved && savedStore &&
                                  savedStore->conflictExistsForSavedAccount(saved, target ? std::optional(target->rawValue) : std::nullopt);
            configuration.moveViability = conflict ? Viability::conflictExists : Viability::permissionDenied;
        }
        // The state is read, changed in one field and written back whole, so a pending new-group
        // move in the other field is kept.
        auto now = state.get();
        now.moveAccountToGroupAlertConfiguration = std::move(configuration);
        state.set(std::move(now));
    };
    auto selectionDidChange = [=](const Selection& chosen) {
        // Picking the place the account is already in asks for nothing, so no alert appears.
        if (chosen == Selection::group(currentGroupID)) return;
        switch (chosen.kind) {
            case Selection::Kind::group: return requestMove(chosen.groupID);
            case Selection::Kind::stopSharing: return requestMove(std::nullopt);
            case Selection::Kind::newGroup: {
                auto now = state.get();
                // Setting the account is what presents the new-group sheet; the move alert is not
                // involved.
                now.accountMovingToNewGroup = moving;
                return state.set(std::move(now));
            }
        }
    };
    Binding<Selection> chosen([selection] { return selection.get(); },
                              [selection, selectionDidChange](Selection value) {
                                  // The choice is stored first, so the picker shows it while the
                                  // alert or sheet is up. The reset below can then take it back.
                                  selection.set(value);
                                  selectionDidChange(value);
                              });

    Element label = displaysLabelIcons ? Label(title, "person.2") : Text(title);
    Element currentValueLabel = optionLabel(selection.get());
    if (!displaysLabelIcons) currentValueLabel = currentValueLabel.style("labelStyle", std::string("titleOnly"));
    // Writes the selection directly and not through `chosen`, so going back does not count as a
    // choice and starts no new request.
    auto reset = [selection, currentGroupID] { selection.set(Selection::group(currentGroupID)); };
    const PresentationState shown = state.get();
    // Only a change to nothing resets the selection. That happens however the alert ends, so a
    // cancelled or failed move does not leave the picker on a group the account is not in.
    Element picker =
        Picker(label.lineLimit(std::nullopt), chosen, std::move(options), std::move(currentValueLabel))
            .accessibilityIdentifier("MoveToGroupPicker")
            .onChange(shown.moveAccountToGroupAlertConfiguration,
                      std::function<void(const std::optional<VXMoveAccountToGroupAlert::Configuration>&,
                                         const std::optional<VXMoveAccountToGroupAlert::Configuration>&)>(
                          [reset](const auto&, const auto& now) {
                              if (!now) reset();
                          }))
            .onChange(shown.accountMovingToNewGroup,
                      std::function<void(const std::optional<VXAccount>&, const std::optional<VXAccount>&)>([reset](const auto&, const auto& now) {
                          if (!now) reset();
                      }));
    // Each time the picker is shown (for a list row's context menu, when the menu opens), the
    // store's answers are worked out off the main queue.
    // The framework cancels the task when the picker goes; the answers it has worked out by
    // then are stored all the same, as they stay true for this account.
    picker = picker.task([cache, groupsStore, moving, accountStore](TaskHandle) {
                // The ids are copied before the work is handed over, so the background queue does
                // not touch the groups store.
                std::vector<GroupID> ids;
                if (groupsStore)
                    for (const auto& group : groupsStore->groups.get()) ids.push_back(group.id);
                outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([=] {
                    MoveAccountCache filled;
                    // Without a store the cache is still delivered, with leaving the group refused
                    // and no answer for any group.
                    if (accountStore) {
                        for (const auto& id : ids) filled.canMoveToGroup[id] = accountStore->canMove(moving, id);
                        filled.canStopSharing = accountStore->canMove(moving, std::nullopt);
                    }
                    // View state is set on the main queue. The answers arrive in one write, so the
                    // options change together and not one by one.
                    outside::dispatch::Queue::main()->async([=] {
                        cache.set(filled);
                    });
                });
            });

    // The embedding view has to attach the presentations to its own state; adding them here as
    // well would present the same alert and sheet twice.
    if (external) return picker;
    // Held weakly so that the callback does not keep the store alive.
    std::weak_ptr<VXAccountStore> weakStore = accountStore;
    return moveAccountToGroupPickerPresentations(std::move(picker), state, [weakStore](bool shown) {
        auto store = weakStore.lock();
        if (!store) return;
        // The two calls form a pair around the new-group flow: each begin needs its end, or the
        // store would go on ignoring change notifications after the flow has closed.
        if (shown) store->beginIgnoringAccountStoreChangeNotifications();
        else store->endIgnoringAccountStoreChangeNotifications();
    });
}

// Splits one presentation state into two bindings, one for the move alert and one for the
// new-group sheet. An embedding view calls this with the same state it gave the picker, so that
// what the picker writes there is presented.
Element moveAccountToGroupPickerPresentations(Element content, Binding<MovePicker::PresentationState> state,
                                              std::function<void(bool)> onNewGroupFlowPresentationChange) {
    Binding<std::optional<VXMoveAccountToGroupAlert::Configuration>> configuration(
        [state] { return state.get().moveAccountToGroupAlertConfiguration; },
        [state](std::optional<VXMoveAccountToGroupAlert::Configuration> value) {
            // Read afresh at each write, so that clearing the alert's configuration keeps whatever
            // the other field holds by then. The setter for the new-group account works the same
            // way.
            auto now = state.get();
            now.moveAccountToGroupAlertConfiguration = std::move(value);
            state.set(std::move(now));
        });
    Binding<std::optional<VXAccount>> moving([state] { return state.get().accountMovingToNewGroup; },
                                             [state](std::optional<VXAccount> value) {
                                                 auto now = state.get();
                                                 now.accountMovingToNewGroup = std::move(value);
                                                 state.set(std::move(now));
                                             });
    // The sheet goes around the content that already carries the alert, and the callback reports
    // only the new-group flow, not the alert.
    return newGroupSheet(moveAccountToGroupAlert(std::move(content), configuration), moving, std::move(onNewGroupFlowPresentationChange));
}

