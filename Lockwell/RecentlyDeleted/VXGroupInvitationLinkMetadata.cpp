#include "Lockwell/RecentlyDeleted/VXGroupInvitationLinkMetadata.h"

#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/WebEngine/LinkMetadata.h"

outside::Data invitationLinkMetadata(const VXSharingGroup& group) {
    outside::webengine::LinkMetadata metadata;
    metadata.url = KRTOngoingSharingInvitationFallbackURL().absoluteString();
    metadata.passwordGroupInvitation = outside::webengine::LinkMetadataPasswordGroupInvitation{
        KRTPasswordManagerURL::resourceSpecifierEncodedKey(KRTPasswordManagerURLSharingGroupIDKey, group.id.rawValue).value_or(""), group.name};
    return metadata.archivedData();
}
