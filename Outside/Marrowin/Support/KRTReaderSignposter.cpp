#include "Outside/Marrowin/Support/KRTReaderSignposter.h"

using outside::log::Activity;
using outside::log::Pub;

KRTReaderSignpostInterval KRTReaderSignpostBegin(std::string_view name, const outside::log::Handle& handle) {
    KRTReaderSignpostInterval interval{Activity(std::string(name), Activity::current()), &handle};
    interval.activity.run([&] { handle.debug("begin {} #{}", {Pub(interval.name()), Pub(interval.identifier())}); });
    return interval;
}

void KRTReaderSignpostEnd(const KRTReaderSignpostInterval& interval, std::string_view name) {
    const std::string ended(name.empty() ? std::string_view(interval.name()) : name);
    interval.activity.run([&] { interval.handle->debug("end {} #{}", {Pub(ended), Pub(interval.identifier())}); });
}

void KRTReaderSignpostEvent(std::string_view name, const std::string& message) {
    const Activity event{std::string(name), Activity::current()};
    event.run([&] { KRTReaderLog().debug("event {} #{}: {}", {Pub(event.name()), Pub(event.identifier()), Pub(message)}); });
}
