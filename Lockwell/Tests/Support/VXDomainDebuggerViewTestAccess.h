// How the library's tests give the domain debugger a reliability service of their own (one
// over a session that answers as the test says), before the view is first drawn.
#pragma once

#include <memory>
#include <utility>

#include "Lockwell/Diagnostics/VXDomainDebuggerView.h"

class VXDomainDebuggerViewTestAccess {
public:
    static void setService(VXDomainDebuggerView& view, std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation> service) {
        view.service = std::move(service);
    }
};
