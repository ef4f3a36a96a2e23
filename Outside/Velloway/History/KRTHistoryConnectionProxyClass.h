// The history connection proxy's class as a library that loads libVelloway by name finds it
// (Outside/Base/RuntimeClasses.h): the call that makes a proxy.
//
// Header only: including it links nothing.
#pragma once

#include <memory>

class KRTHistoryConnectionProxy;

struct KRTHistoryConnectionProxyClass {
    static constexpr const char* kClassName = "KRTHistoryConnectionProxy";

    // KRTHistoryConnectionProxy::make().
    std::shared_ptr<KRTHistoryConnectionProxy> (*make)();
};
