/*
 * Lists the pending invitations and keeps a single optional group id as the record of which one is
 * open. Each row gets a binding derived from that id, so opening one invitation closes another.
 * Requests to open an invitation are served by one helper, which runs when the list appears, when
 * the invitations change and when the app-wide request changes. It takes a request only if the
 * model has that invitation and clears the request afterwards, so each is served once.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationsList.h"

#include <optional>

#include "Lockwell/GroupManagement/VXGroupInvitationView.h"
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXDismissAction.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using GroupID = KRTSavedAccount::GroupID;

// Used both to make the picture and to draw it, so the two sizes cannot drift apart.
constexpr double kImageSize = 30;

// Serves the pending requests, the model's first and then the app-wide one; a request whose
// invitation is not listed stays pending.
void presentRequestedInvitation(const std::shared_ptr<VXGroupInvitationsListModel>& model, const std::shared_ptr<VXPasswordManagerState>& appState,
                                const State<std::optional<GroupID>>& presented) {
    // The request is copied out first, so clearing its source below does not affect the id in use.
    // A lookup that returns null means the invitation is not listed, and the request is left for a
    // later run.
    if (auto requested = model->groupIDForInvitationToPresent.get(); requested && model->invitationModel(*requested)) {
        presented.set(*requested);
        model->groupIDForInvitationToPresent.set(std::nullopt);
    }
    if (!appState) return;
    // Runs even when the model's request has just been served. If the model asks for A and the app
    // for B, and both are listed, the state is set to A and then to B: B opens, and both requests
    // are cleared.
    if (auto requested = appState->sharingGroupIDToPresent.get(); requested && model->invitationModel(*requested)) {
        presented.set(*requested);
        appState->sharingGroupIDToPresent.set(std::nullopt);
    }
}

}  // namespace

Element VXGroupInvitationsList::body(Context& cx) const {
    auto model = this->model;
    // May be null, in which case only the model's own requests are served.
    const auto appState = cx.environment(passwordManagerState);
    const auto style = cx.environment(accountsNavigationStyle);
    const auto dismiss = vxDismiss(cx);
    // Holds an id rather than a position, so the open sheet stays with its invitation when a store
    // update reorders the list.
    auto presented = cx.state<std::optional<GroupID>>("presentedInvitationID", std::nullopt);

    const auto invitations = observe(cx, model->invitations);
    observe(cx, model->groupIDForInvitationToPresent);
    const auto appRequest = appState ? observe(cx, appState->sharingGroupIDToPresent) : std::optional<GroupID>();

    const auto imageCache = VXSharedGroupMemberImageCache();
    Element content;
    if (!invitations.empty()) {
        std::vector<AnyTag> keys;
        std::vector<Element> sections;
        for (const auto& invitation : invitations) {
            const GroupID id = invitation.group.id;
            // True exactly while this invitation is the open one; closing clears whatever is open.
            Binding<bool> detailsPresented([presented, id] { return presented.get() == id; },
                                           [presented, id](bool on) { presented.set(on ? std::optional<GroupID>(id) : std::nullopt); });
            // The group id identifies the section, which lets a row keep its identity while others
            // come and go around it.
            keys.emplace_back(id);
            // The owner's picture at the row's size; a group without an owner has none.
            std::shared_ptr<VXGroupMemberImageModel> imageHolder;
            // The image model is made again on each evaluation, but all of them use the one shared
            // cache.
            if (const VXGroupMember* owner = invitation.group.owner()) imageHolder = VXGroupMemberImageModel::make(imageCache, *owner, kImageSize);
            sections.push_back(Section({VXGroupInvitationView{invitation.group, detailsPresented, std::move(imageHolder), kImageSize, imageCache, invitation.model}}));
        }
        content = Form({ForEachAny(std::move(keys), std::move(sections))}).formStyle("grouped");
    } else {
        content = ContentUnavailableView(Text(KRTLookUpLocalizedString("No Invitations")));
    }

    std::vector<Element> toolbar;
    if (style == VXAccountsNavigationStyle::app) toolbar.push_back(Element(VXAppSeamlessToolbarItemPlaceholder{}));

    using Invitations = std::vector<VXGroupInvitationsListModel::Invitation>;
    Element list = Group({content})
        .onChange<Invitations>(invitations,
                               [model, appState, presented, style, dismiss](const Invitations&, const Invitations& now) {
                                            // This runs only on a change, so a list that starts
                                            // out empty stays open and shows "No Invitations". It
                                            // closes when the last invitation goes, unless it is
                                            // in the app window.
                                            if (now.empty() && style != VXAccountsNavigationStyle::app) dismiss();
                                            presentRequestedInvitation(model, appState, presented);
                                        })
        .onAppear([model, appState, presented] { presentRequestedInvitation(model, appState, presented); })
        .onChange<std::optional<GroupID>>(appRequest, [model, appState, presented](const std::optional<GroupID>&, const std::optional<GroupID>&) {
            presentRequestedInvitation(model, appState, presented);
        })
        .toolbar(std::move(toolbar))
        .navigationTitle(KRTLookUpLocalizedString("Group Invitations"))
        .accessibilityIdentifier("GroupInvitationsList");
    return VXAllowsTwoLineLargeTitlesModifier{true, std::move(list)};
}
