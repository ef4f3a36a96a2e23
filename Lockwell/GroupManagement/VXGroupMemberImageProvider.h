// Where member pictures could come from besides the cache's own fetching. The image cache keeps
// one, but asks the group member data manager itself; nothing calls a provider.
// VXGroupMemberImageProviderMain is the app's, a plain value without fields, that has none.
#pragma once

#include "Lockwell/Model/VXGroupMember.h"
#include "Outside/Imaging/Image.h"

class VXGroupMemberImageProvider {
public:
    virtual ~VXGroupMemberImageProvider() = default;
    virtual outside::imaging::ImagePtr imageForMember(const VXGroupMember& member, double size) const = 0;
};

struct VXGroupMemberImageProviderMain final : VXGroupMemberImageProvider {
    outside::imaging::ImagePtr imageForMember(const VXGroupMember&, double) const override { return nullptr; }
};
