// Labelled diagnostic states of the process, each answered on demand by whoever registered it
// (a controller's state for a diagnostics report). A registration lasts as long as the object
// it returns; the payload is asked for only when the states are collected.
//
// Registering and collecting are thread-safe; a provider is called on the collecting thread,
// outside the registry's lock. Collect on the main queue: providers read the state of objects
// that live there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Value.h"

class KRTDiagnosticStateCollector {
public:
    using PayloadProvider = std::function<outside::Value::Dictionary()>;

    static std::shared_ptr<KRTDiagnosticStateCollector> registeredStateCollectorWithLogLabel(std::string label, PayloadProvider provider);
    ~KRTDiagnosticStateCollector();

    const std::string& logLabel() const { return label_; }
    // Every registered state, by label, in the order of registration.
    static std::vector<std::pair<std::string, outside::Value::Dictionary>> collectStates();

    KRTDiagnosticStateCollector(std::string label, PayloadProvider provider) : label_(std::move(label)), provider_(std::move(provider)) {}

private:
    std::string label_;
    PayloadProvider provider_;
};
