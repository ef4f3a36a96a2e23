// Observer of the one-time-code provider. Every method is optional (the defaults do nothing).
// The provider holds observers weakly: an observer that goes away simply drops out.
//
// Delivered-code changes and received codes arrive on the main queue; generated-code updates
// arrive on the provider's internal queue.
#pragma once

#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCode.h"

class XJAppAutoFillOneTimeCodeProvider;

class XJAppAutoFillOneTimeCodeProviderObserver {
public:
    virtual ~XJAppAutoFillOneTimeCodeProviderObserver() = default;

    // The set of delivered codes changed.
    virtual void oneTimeCodeProviderDeliveredCodesDidChange(XJAppAutoFillOneTimeCodeProvider&) {}
    // A source delivered a new current code.
    virtual void oneTimeCodeProviderDidReceiveOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr&) {}
    // A watched generated code entered a new interval.
    virtual void oneTimeCodeProviderDidUpdateOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr&) {}
    // Whether this observer implements the update method above; generated codes are watched
    // only for observers that do.
    virtual bool implementsDidUpdateOneTimeCode() const { return false; }
};
