#include "Keystile/RequestPanes/HZViewExtras.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"

void hz_shakeHorizontally(const std::shared_ptr<HZViewLayer>& layer) {
    if (!layer) return;
    outside::dispatch::Queue::main()->async([layer] {
        const double x = layer->positionX;
        layer->animations["shake"] = HZKeyframeAnimation{"position.x", 0.35, "easeOut", {x, x + 6, x, x - 6, x, x + 6, x, x - 6, x}};
    });
}

outside::Result<outside::Bundle> hz_keystileBundle() { return outside::Bundle::named("Keystile"); }

std::optional<std::filesystem::path> hz_imageNamed(std::string_view name) {
    auto bundle = hz_keystileBundle();
    if (!bundle) return std::nullopt;
    return bundle->pathForResource(name, "png");
}

const std::optional<std::filesystem::path>& HZPasswordManagerIconBundlePath() {
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        const std::string_view app = KRTTallykeepAppBundleIdentifier;
        if (auto running = outside::desktop::ApplicationRegistry::recordOfRunningProgram(); running && running->bundleIdentifier == app) {
            return running->bundleURL;
        }
        auto urls = outside::desktop::Workspace::shared()->urlsForApplicationsWithBundleIdentifier(app);
        if (urls.empty()) return std::nullopt;
        return urls.front();
    }();
    return path;
}

std::optional<std::string> hz_passwordManagerIcon() {
    const auto& bundle = HZPasswordManagerIconBundlePath();
    if (!bundle) return std::nullopt;
    auto icon = outside::desktop::Workspace::shared()->iconForFile(*bundle);
    if (!icon) return std::nullopt;
    return "file:" + icon->string();
}

std::vector<outside::ui::LayoutConstraint> hz_constraintsMatchingFrameOfView(const void* a, const void* b,
                                                                             outside::ui::LayoutEdgeInsets insets) {
    using outside::ui::LayoutAnchor;
    using A = outside::ui::LayoutAttribute;
    auto pin = [&](A attribute, double constant) { return LayoutAnchor{a, attribute}.constraintEqualToAnchor(LayoutAnchor{b, attribute}, constant); };
    return {pin(A::top, insets.top), pin(A::bottom, -insets.bottom), pin(A::leading, insets.left), pin(A::trailing, -insets.right)};
}
