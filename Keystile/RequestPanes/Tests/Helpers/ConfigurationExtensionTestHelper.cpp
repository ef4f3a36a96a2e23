// A provider extension that asks to be configured, for the window tests: started by the host
// for a configuration request, it shows its configuration view (all green) inside the window
// the host keeps for it, and finishes the configuration once the file that
// LUMORA_TEST_CONFIGURATION_DONE names exists. It runs until it is asked to exit.
#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"
#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Qt/Window.h"

namespace {

using namespace outside::ui;

struct Configurator : HZCredentialProviderViewController, HZExtensionViewProviding {
    std::atomic<bool> asked = false;
    void prepareInterfaceForExtensionConfiguration() override { asked = true; }
    std::optional<Element> view() const override {
        return ZStack({Text("")})
            .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
            .frame(Frame::heights(std::nullopt, std::nullopt, Frame::infinity))
            .style("fill", Color::rgb(0x00ff00));
    }
    HZExtensionViewSize fittingSize() const override { return {240, 160}; }
};

struct Run {
    std::shared_ptr<Configurator> configurator;
    std::shared_ptr<HZCredentialProviderExtensionContext> context;
    std::unique_ptr<outside::ui::qt::Window> window;
    std::uint64_t shownInside = 0;
    bool finished = false;
};

void pump(std::shared_ptr<Run> run) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::uint64_t host = run->context->hostWindow().get();
    if (run->configurator->asked && host && host != run->shownInside) {
        if (auto view = run->configurator->view()) {
            const auto size = run->configurator->fittingSize();
            run->window = std::make_unique<outside::ui::qt::Window>(*view, "Configuration");
            run->window->resize(int(size.width), int(size.height));
            run->window->showInside(host);
            run->shownInside = host;
        }
    }
    const char* done = std::getenv("LUMORA_TEST_CONFIGURATION_DONE");
    if (run->window && !run->finished && done && std::filesystem::exists(done)) {
        run->finished = true;
        run->context->completeExtensionConfigurationRequest();
    }
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(10), [run] { pump(run); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto run = std::make_shared<Run>();
    run->configurator = std::make_shared<Configurator>();
    auto context = HZCredentialProviderExtensionContext::makeForThisProcess(run->configurator);
    if (!context) return 2;
    run->context = *context;
    outside::dispatch::Queue::main()->async([run] { pump(run); });
    return outside::dispatch::runMain(true);
}
