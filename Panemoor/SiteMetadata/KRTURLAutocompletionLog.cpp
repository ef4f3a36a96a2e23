#include "Panemoor/SiteMetadata/KRTURLAutocompletionLog.h"

#include "Outside/Log/Enabled.h"

const outside::log::Handle& KRTURLAutocompletionLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "URLAutocompletion");
    return handle;
}

void logCompletionMatchToDebugChannel(std::string_view text, std::string_view originalURLString) {
    using outside::log::Hashed;
    using outside::log::Pub;
    // The URL is sensitive: only its hash is ever written, whatever the private logging switch.
    if (!outside::log::isEnabled(KRTURLAutocompletionLog(), outside::log::Level::Debug)) return;
    KRTURLAutocompletionLog().debug("{}: \"{}\"", {Pub(text), Hashed(originalURLString)});
}
