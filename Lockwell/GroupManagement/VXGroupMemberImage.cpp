#include "Lockwell/GroupManagement/VXGroupMemberImage.h"

#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupMemberImage::body(Context& cx) const {
    std::optional<BitmapImage> picture;
    if (imageHolder) picture = observe(cx, imageHolder->image);
    Element image = picture && picture->isValid() ? Image(*picture) : Image("person.crop.circle.fill");
    if (highInterpolation) image = image.style("interpolation", std::string("high"));
    return image.style("resizable", true)
        .style("aspectRatio", std::string("fill"))
        .frame(imageSize, imageSize)
        .style("clipShape", std::string("circle"))
        .accessibilityIdentifier("GroupMemberImage");
}
