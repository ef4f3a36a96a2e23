#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingError.h"

#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingError.h"
#include "Plinthor/GuidedBrowsing/GuidedBrowsingLog.h"

using outside::log::Pub;

XJGuidedBrowsingError XJGuidedBrowsingError::unknown(outside::Error underlying) {
    XJGuidedBrowsingError error(Case::unknown);
    error.underlying_ = std::make_shared<const outside::Error>(std::move(underlying));
    return error;
}

std::string XJGuidedBrowsingError::description() const {
    switch (case_) {
        case Case::noConfiguration: return KRTGuidedBrowsingErrorDescription(0);
        case Case::noSuchTab: return KRTGuidedBrowsingErrorDescription(1);
        case Case::noBrowser: return KRTGuidedBrowsingErrorDescription(2);
        case Case::internalError: return KRTGuidedBrowsingErrorDescription(3);
        case Case::invalidFilter: return KRTGuidedBrowsingErrorDescription(4);
        case Case::unavailable: return KRTGuidedBrowsingErrorDescription(5);
        case Case::noSession: return KRTGuidedBrowsingErrorDescription(6);
        case Case::invalidArgument: return KRTGuidedBrowsingErrorDescription(7);
        case Case::invalidProxy: return "Daemon sent an invalid proxy object";
        case Case::disconnected: return "The connection to velmorad was lost";
        case Case::unknown: break;
    }
    return "Unknown error: " + (underlying_ ? underlying_->debugDescription() : std::string("(none)"));
}

outside::Error XJGuidedBrowsingError::toError() const {
    auto error = outside::Error::withDescription(std::string(XJGuidedBrowsingErrorDomain), static_cast<std::int64_t>(case_), description());
    if (underlying_) error.setUnderlyingError(*underlying_);
    return error;
}

XJGuidedBrowsingError guidedBrowsingErrorFromCoreError(std::int64_t code) {
    using C = XJGuidedBrowsingError::Case;
    static constexpr C byCode[] = {C::noConfiguration, C::noSuchTab, C::noBrowser, C::internalError,
                                   C::invalidFilter, C::unavailable, C::noSession, C::invalidArgument};
    if (code >= 0 && code < 8) return XJGuidedBrowsingError(byCode[code]);
    auto core = KRTGuidedBrowsingErrorMake(code);
    outside::plinthor::guidedBrowsingLog().error("Encountered unknown KRTGuidedBrowsingError when converting to XJGuidedBrowsingError: {}",
                                                 {Pub(core.debugDescription())});
    return XJGuidedBrowsingError::unknown(core);
}

XJGuidedBrowsingError guidedBrowsingErrorFromError(const outside::Error& error) {
    if (error.domain == XJGuidedBrowsingErrorDomain && error.code >= 0 && error.code <= 10) {
        if (error.code == 0) {
            auto underlying = error.underlyingError();
            return XJGuidedBrowsingError::unknown(underlying ? *underlying : error);
        }
        return XJGuidedBrowsingError(static_cast<XJGuidedBrowsingError::Case>(error.code));
    }
    if (error.domain == KRTGuidedBrowsingErrorDomain) return guidedBrowsingErrorFromCoreError(error.code);
    return XJGuidedBrowsingError::unknown(error);
}
