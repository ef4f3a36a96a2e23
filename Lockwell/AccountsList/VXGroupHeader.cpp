#include "Lockwell/AccountsList/VXGroupHeader.h"

#include <algorithm>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

namespace {

// The first letter of what the member is called (a whole UTF-8 sequence), for the picture
// drawn in place of a photo.
std::string initial(const VXGroupMember& member) {
    const std::string& name = member.shortContactDisplayName  ? *member.shortContactDisplayName
                              : member.contactDisplayName    ? *member.contactDisplayName
                              : !member.displayName.empty() ? member.displayName
                                                            : member.handleForDisplay;
    if (name.empty()) return {};
    std::size_t length = 1;
    while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) ++length;
    return name.substr(0, length);
}

// The members' pictures side by side, each overlapping the one before by half its width.
Element memberPictures(const std::vector<VXGroupMember>& members) {
    std::vector<Element> pictures;
    const std::size_t shown = std::min<std::size_t>(members.size(), VXGroupHeader::maximumPictureCount);
    for (std::size_t i = 0; i < shown; ++i) {
        pictures.push_back(Text(initial(members[i]))
                               .font(Font{Font::Style::caption})
                               .frame(VXGroupHeader::pictureSize, VXGroupHeader::pictureSize)
                               .background(ZStack({}).style("fill", Color::secondary()))
                               .style("cornerRadius", VXGroupHeader::pictureSize / 2)
                               .zIndex(static_cast<double>(shown - i)));
    }
    return HStack(std::move(pictures), -VXGroupHeader::pictureSize * 0.5).accessibilityIdentifier("GroupMemberPictures");
}

}  // namespace

Element VXGroupHeader::body(Context&) const {
    const std::string count = VXLocalizedPluralString(
        "%lu Members", "%#@numberOfMembers@", {VXPluralVariable{"numberOfMembers", group.members.size(), "%lu Member", "%lu Members"}});
    Element manage = Button(Text(VXLocalizedString("Manage")), [m = model] {
                         if (m) m->isEditSheetPresented.set(true);
                     }).accessibilityIdentifier("ManageGroupButton");
    Element row = HStack({memberPictures(group.members), VStack({Text(count)}, std::nullopt, HorizontalAlignment::leading), Spacer(),
                          std::move(manage)},
                         std::nullopt, VerticalAlignment::center);
    return VStack({Spacer(), std::move(row), Spacer()}).accessibilityIdentifier("GroupHeader");
}
