// Where member pictures could come from besides the cache's own fetching. The image cache keeps
// one, but asks the group member data manager itself; nothing calls a provider.
// VXGroupMemberImageProviderMain is the app's, a plain value without fields.
#pragma once

class VXGroupMemberImageProvider {
public:
    virtual ~VXGroupMemberImageProvider() = default;
};

struct VXGroupMemberImageProviderMain final : VXGroupMemberImageProvider {};
