// Brokerwell: the identity service, started on demand when a client connects. It is the only
// process that opens the credential identity stores.
#include "Outside/Base/CommandLine.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Plinthor/Brokerwell/ServiceDelegate.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {

// The text is handed to the command-line check in main, which runs before the process hardens
// itself.
constexpr const char* kDescription =
    "The credential identity service: the one process that opens the credential identity\n"
    "stores, for the clients of com.zantic.Plinthor.Brokerwell, which starts it on demand.\n";

}  // namespace

int main(int argc, char** argv) {
    // A status means the command line has already settled the outcome, so the process ends with it
    // before it hardens itself, builds a store object or listens.
    if (auto status = outside::helpOnlyCommandLine(argc, argv, "Brokerwell",
                                                         kDescription, outside::ProgramKind::onDemandService))
        return *status;
    // Comes before the providers and the store manager are made, so none of them exists in a
    // process that has not been hardened.
    outside::ipc::hardenProcessOrExit("Brokerwell");
    auto providers = std::make_shared<outside::brokerwell::BrokerwellProviders>(
        outside::desktop::ApplicationRegistry::shared(), XJCredentialProviderExtensionManager::sharedManager());
    auto delegate = std::make_shared<outside::brokerwell::ServiceDelegate>(
        providers, XJExternalCredentialIdentityStoreManager::sharedManager());
    // Only makes the listener. The delegate is set before resume, so the first connection already
    // finds it in place.
    auto listener = outside::ipc::Listener::makeForService(XJBrokerwellProtocol::serviceName);
    if (!listener) {
        outside::plinthor::credentialsLog().error("Brokerwell could not listen: {}",
                                                  {outside::log::Pub(listener.error().debugDescription())});
        // The non-zero status tells whoever started the service that it did not come up.
        return 1;
    }
    (*listener)->setDelegate(delegate);
    (*listener)->resume();
    // Started on demand, so it ends when nobody has used it for a while.
    auto idle = outside::ipc::IdleExit::exitMainWhenIdle();
    // The delegate, the listener and the idle watch are locals of main, so they stay alive for as
    // long as this call runs the main queue.
    return outside::dispatch::runMain(/*stopOnTerminationSignal=*/true);
}
