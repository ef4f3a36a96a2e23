#include "Panemoor/SiteMetadata/KRTURLAutocompletionLog.h"

const outside::log::Handle& KRTURLAutocompletionLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "URLAutocompletion");
    return handle;
}

void logCompletionMatchToDebugChannel(std::string_view text, std::string_view originalURLString) {
    using outside::log::Priv;
    using outside::log::Pub;
    KRTURLAutocompletionLog().debug("{}: \"{}\"", {Pub(text), Priv(originalURLString)});
}
