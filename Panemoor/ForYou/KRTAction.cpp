#include "Panemoor/ForYou/KRTAction.h"

#include <cstdio>

#include "Outside/Base/UUID.h"

std::shared_ptr<KRTAction> KRTAction::actionWithTitle(std::string title, outside::imaging::ImagePtr image,
                                                      std::optional<std::string> identifier, Handler handler) {
    std::string chosen = identifier ? std::move(*identifier) : outside::UUID::random().uuidString();
    return std::shared_ptr<KRTAction>(new KRTAction(std::move(handler), std::move(title), std::move(image), std::move(chosen)));
}

std::shared_ptr<KRTAction> KRTAction::toggleSectionExpandedAction() {
    return actionWithTitle("", nullptr, std::string("com.zantic.Lumora.SectionToggleExpanded"), [] {});
}

void KRTAction::performAction() const {
    if (handler_) handler_();
}

std::string KRTAction::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    char image[32] = "(null)";
    if (image_) std::snprintf(image, sizeof image, "<Image: %p>", static_cast<const void*>(image_.get()));
    return "<KRTAction:" + std::string(address) + "; title = " + title_ + "; image = " + image + "; identifier = " + identifier_ + ">";
}
