#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"

#include <algorithm>
#include <mutex>

namespace {

// The registry and its lock are never destroyed: a collector may go after the program's static
// objects did (its owner's last reference dropped on another thread while the process exits),
// and its destructor still unregisters it.
std::mutex& diagnosticStatesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Guarded by diagnosticStatesMutex().
std::vector<std::weak_ptr<KRTDiagnosticStateCollector>>& diagnosticStates() {
    static auto* states = new std::vector<std::weak_ptr<KRTDiagnosticStateCollector>>;
    return *states;
}

}  // namespace

std::shared_ptr<KRTDiagnosticStateCollector> KRTDiagnosticStateCollector::registeredStateCollectorWithLogLabel(std::string label,
                                                                                                            PayloadProvider provider) {
    auto collector = std::make_shared<KRTDiagnosticStateCollector>(std::move(label), std::move(provider));
    std::lock_guard lock(diagnosticStatesMutex());
    diagnosticStates().push_back(collector);
    return collector;
}

KRTDiagnosticStateCollector::~KRTDiagnosticStateCollector() {
    std::lock_guard lock(diagnosticStatesMutex());
    std::erase_if(diagnosticStates(), [this](const std::weak_ptr<KRTDiagnosticStateCollector>& weak) {
        auto other = weak.lock();
        return !other || other.get() == this;
    });
}

std::vector<std::pair<std::string, outside::Value::Dictionary>> KRTDiagnosticStateCollector::collectStates() {
    std::vector<std::shared_ptr<KRTDiagnosticStateCollector>> live;
    {
        std::lock_guard lock(diagnosticStatesMutex());
        for (const auto& weak : diagnosticStates())
            if (auto collector = weak.lock()) live.push_back(std::move(collector));
    }
    std::vector<std::pair<std::string, outside::Value::Dictionary>> states;
    for (const auto& collector : live) states.emplace_back(collector->label_, collector->provider_ ? collector->provider_() : outside::Value::Dictionary{});
    return states;
}
