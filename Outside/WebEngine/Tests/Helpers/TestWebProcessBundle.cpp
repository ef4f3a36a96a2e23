// A web-process bundle for the engine's tests: its principal object reports each page it is
// given to the witness the page's registry exports.
#include <memory>

#include "Outside/WebEngine/Tests/Helpers/TestWebProcessBundle.h"
#include "Outside/WebEngine/WebProcessPlugIn.h"

namespace {

class TestWebProcessBundlePlugIn : public outside::webengine::WebProcessPlugIn {
public:
    void initialize(std::shared_ptr<outside::webengine::WebProcessPlugInController> controller, const outside::Value&) override {
        // Kept so that a later page can report whether initialization came before it.
        controller_ = std::move(controller);
    }
    void didCreateBrowserContextController(
        const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>& context) override {
        auto witness = context->remoteObjectRegistry().remoteObjectProxyWithInterface<TestWebProcessBundleWitness>(
            std::string(kTestWebProcessBundleWitnessInterface));
        // A page whose registry exports no witness is passed over silently. The controller is only
        // compared with null, not used.
        if (witness) witness->bundleSawPage(controller_ != nullptr, context->groupIdentifier());
    }
    void willDestroyBrowserContextController(const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>&) override {}

private:
    std::shared_ptr<outside::webengine::WebProcessPlugInController> controller_;
};

}  // namespace

// C linkage leaves the name unmangled and default visibility exports it, so a lookup by name in
// the loaded library finds it. The caller passes the address of an empty shared_ptr; ProcessPool
// treats one still empty afterwards as a failed load.
extern "C" __attribute__((visibility("default"))) void WebProcessPlugInMakePrincipalObject(
    std::shared_ptr<outside::webengine::WebProcessPlugIn>* principalObject) {
    *principalObject = std::make_shared<TestWebProcessBundlePlugIn>();
}
