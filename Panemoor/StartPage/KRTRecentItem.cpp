/*
 * Builds the text that says which device an item came from: the localization key doubles as the
 * format when the bundle is missing, and a failed format yields the bare device name.
 */
#include "Panemoor/StartPage/KRTRecentItem.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

std::optional<std::string> KRTRecentItem::deviceLocationDescription() const {
    if (!device_) return std::nullopt;
    const char* key = icon_ ? "on Nimbra Device" : "On Nimbra Device";
    auto bundle = outside::Bundle::named("Panemoor");
    std::string format = bundle ? bundle->localizedString(key, key) : std::string(key);
    auto text = outside::formatLocalized(format, {outside::Value(device_->disambiguatedName())});
    if (!text.ok()) return device_->disambiguatedName();
    return text.value();
}
