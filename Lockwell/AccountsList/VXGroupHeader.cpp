#include "Lockwell/AccountsList/VXGroupHeader.h"

#include <optional>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageStack.h"
#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

namespace {

// The members' pictures (each the member's contact picture or monogram, overlapping the one
// before by half its width). The stack's picture models are kept with the header while its
// members stay the same, so a header evaluated again neither asks for the pictures again nor
// shows the placeholders meanwhile.
Element memberPictures(Context& cx, const std::vector<VXGroupMember>& members) {
    auto kept = cx.lazyState<std::shared_ptr<std::optional<VXGroupMemberImageStack>>>(
                      "memberPictures", [] { return std::make_shared<std::optional<VXGroupMemberImageStack>>(); })
                    .get();
    if (!*kept || (*kept)->members != members)
        kept->emplace(members, VXGroupHeader::pictureSize, /*overlap=*/0.5, VXGroupHeader::maximumPictureCount, /*maskMultiplier=*/0.5,
                      /*showsCurrentUser=*/true);
    return Element(**kept);
}

}  // namespace

Element VXGroupHeader::body(Context& cx) const {
    const std::string count = VXLocalizedPluralString(
        "%lu Members", "%#@numberOfMembers@", {VXPluralVariable{"numberOfMembers", group.members.size(), "%lu Member", "%lu Members"}});
    Element manage = Button(Text(VXLocalizedString("Manage")), [m = model] {
                         if (m) m->isEditSheetPresented.set(true);
                     }).accessibilityIdentifier("ManageGroupButton");
    Element row = HStack({memberPictures(cx, group.members), VStack({Text(count)}, std::nullopt, HorizontalAlignment::leading), Spacer(),
                          std::move(manage)},
                         std::nullopt, VerticalAlignment::center);
    return VStack({Spacer(), std::move(row), Spacer()}).accessibilityIdentifier("GroupHeader");
}
