#include "Panemoor/ForYou/_KRTForYouSupport.h"

#include <atomic>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

namespace foryou {

const outside::log::Handle& startPageLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "StartPage");
    return handle;
}

const outside::log::Handle& intelligenceLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "Intelligence");
    return handle;
}

std::string localizedString(std::string_view key, std::string_view english) {
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, english, "ForYou") : std::string(english);
}

std::string localizedFormat(std::string_view key, std::string_view englishFormat, const std::string& argument) {
    // A translated format is data: filled without printf, and one that does not take one text
    // falls back to the English one.
    if (auto filled = outside::formatLocalized(localizedString(key, englishFormat), {outside::Value(argument)})) return *filled;
    auto english = outside::formatLocalized(englishFormat, {outside::Value(argument)});
    return english ? *english : argument;
}

void beginInterval(std::string_view name, std::uint64_t identifier, const std::string& message) {
    if (identifier == 0) return;
    startPageLog().debug("begin {} {}: {}", {outside::log::Pub(std::string(name)), outside::log::Pub(identifier), outside::log::Pub(message)});
}

void endInterval(std::string_view name, std::uint64_t identifier, const std::string& message) {
    if (identifier == 0) return;
    startPageLog().debug("end {} {}:{}", {outside::log::Pub(std::string(name)), outside::log::Pub(identifier), outside::log::Pub(message)});
}

std::uint64_t exclusiveIntervalIdentifier() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace foryou
