/*
 * Drives a navigation stack from one path state: body() hands the edit view a handler over that
 * path, and the handler either replaces the path or closes the sheet and reports. The closures
 * hold copies of what they need, so none of them refers back to the flow value.
 */
#include "Lockwell/GroupManagement/VXEditGroupFlow.h"

#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"

using namespace outside::ui;

std::function<void(const VXEditGroupView::Action&)> VXEditGroupFlow::editActionHandler(Binding<std::vector<Step>> path, DismissAction dismiss) const {
    auto finish = [dismiss, actionPerformed = actionPerformed](Action action) {
        dismiss();
        if (actionPerformed) actionPerformed(action);
    };
    return [path, finish, provider = chirplineAvailabilityProvider](const VXEditGroupView::Action& action) {
        switch (action.kind) {
            case VXEditGroupView::Action::Kind::invitedMembers:
                // Without the messaging service the edit view stays, and nobody is told.
                if (!provider || !provider->isAvailable()) return;
                // Replaces the whole path instead of appending: {edit} becomes {composeMessage
                // with the invited members}, so no edit step lies underneath to return to.
                path.set({Step{Step::Kind::composeMessage, action.members}});
                return;
            case VXEditGroupView::Action::Kind::none: return finish(Action::none);
            case VXEditGroupView::Action::Kind::deletedGroup:
            case VXEditGroupView::Action::Kind::leftGroup: return finish(Action::groupRemoved);
        }
    };
}

State<std::vector<VXEditGroupFlow::Step>> VXEditGroupFlow::makePathState(Context& cx, const std::optional<std::vector<Step>>& path) {
    // A given path is taken as it is; an empty one stays empty and leaves just the stack's empty
    // root on screen.
    return cx.lazyState<std::vector<Step>>("path", [&path] { return path ? *path : std::vector<Step>{Step{Step::Kind::edit, {}}}; });
}

Element VXEditGroupFlow::body(Context& cx) const {
    auto pathState = makePathState(cx, path);
    const auto dismiss = cx.environment(env::dismiss);
    // A copy, so pieces injected through editView survive while its group and callback are
    // overwritten here.
    VXEditGroupView edit = editView;
    edit.group = group;
    edit.actionPerformed = editActionHandler(pathState.binding(), dismiss);
    // Every outcome of the message offer ends as none, since the group still exists.
    auto notified = [dismiss, actionPerformed = actionPerformed](VXNotifyGroupMembersView::Action) {
        dismiss();
        if (actionPerformed) actionPerformed(Action::none);
    };
    return NavigationStack<Step>(pathState.binding(), EmptyView(),
                                 [edit, group = group, notified](const Step& step) -> Element {
                                     Element shown = step.kind == Step::Kind::edit ? Element(edit)
                                                                                   : Element(VXNotifyGroupMembersView{group, step.members, notified});
                                     return shown.style("navigationBarBackButtonHidden", true);
                                 })
        .accessibilityIdentifier("EditGroupFlow");
}
