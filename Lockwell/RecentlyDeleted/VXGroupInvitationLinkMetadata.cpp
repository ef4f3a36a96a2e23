/*
 * Packs a group's encoded identifier, its name and the shared fallback link into archived link
 * metadata.
 */
#include "Lockwell/RecentlyDeleted/VXGroupInvitationLinkMetadata.h"

#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/WebEngine/LinkMetadata.h"

outside::Data VXSharingGroup::invitationLinkMetadata() const {
    outside::webengine::LinkMetadata metadata;
    metadata.url = KRTOngoingSharingInvitationFallbackURL().absoluteString();
    // If the identifier yields no encoded key, the metadata is still built and archived.
    metadata.passwordGroupInvitation = outside::webengine::LinkMetadataPasswordGroupInvitation{
        KRTPasswordManagerURL::resourceSpecifierEncodedKey(KRTPasswordManagerURLSharingGroupIDKey, id.rawValue).value_or(""), name};
    return metadata.archivedData();
}
