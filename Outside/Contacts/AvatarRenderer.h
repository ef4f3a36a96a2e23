// The contacts' avatar renderer: the picture of a contact as the contacts show it, drawn for a
// rendering scope (the size in points, the screen's pixels per point, the direction of writing
// and the style), and the placeholder image provider's picture of nobody in particular.
//
// The contacts here hold no photographs: a contact's avatar is a grey disc with the first
// letters of its given and family names in white (the first contact's, for several), or the
// outline of a person for a contact without a name, and the placeholder is that outline. They
// are vector images (SVG) of the scope's size in points, whose pixel size is the size times
// the scale, with the letters written in the scope's direction.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Outside/Contacts/Contact.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"

namespace outside::contacts {

struct AvatarRenderingScope {
    imaging::Size pointSize;
    double scale = 1;
    bool rightToLeft = false;
    std::int64_t style = 0;  // 0: a disc, the one style here

    static std::shared_ptr<const AvatarRenderingScope> scopeWithPointSize(imaging::Size pointSize, double scale, bool rightToLeft,
                                                                          std::int64_t style);
};

class AvatarPlaceholderImageProvider {
public:
    std::shared_ptr<imaging::Image> imageForSize(imaging::Size size, double scale) const;
};

class AvatarImageRenderer {
public:
    std::shared_ptr<imaging::Image> avatarImageForContacts(const std::vector<Contact>& contacts, const AvatarRenderingScope& scope) const;
    const AvatarPlaceholderImageProvider& placeholderImageProvider() const { return placeholder_; }

private:
    AvatarPlaceholderImageProvider placeholder_;
};

}  // namespace outside::contacts
