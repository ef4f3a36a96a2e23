// Siftwell: reads passwords CSV files for a client in a process that can read nothing but the
// descriptors it is handed. The socket is bound first; then the sandbox closes the file system
// (a process whose sandbox cannot be set up exits with status 1 before accepting anyone).
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Outside/Base/CommandLine.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/CSVImport/KRTSiftwellProtocol.h"
#include "Outside/Velloway/SandboxBroker/KRTSandboxInitialization.h"
#include "Siftwell/KRTSiftwellDelegate.h"

namespace {

// Read-only access to the program's own directory on top of the system's libraries and
// configuration; no user file, nothing writable.
constexpr char kSandboxProfile[] =
    "# Siftwell reads the files it is handed as descriptors, and nothing else.\n"
    "read ${PROGRAM_DIR}\n";

constexpr const char* kDescription =
    "The CSV extraction service: reads the passwords CSV files its clients hand it as descriptors,\n"
    "in a sandbox that can read nothing else, for the clients of com.zantic.Velloway.Siftwell,\n"
    "which starts it on demand.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto status = outside::helpOnlyCommandLine(argc, argv, "Siftwell",
                                                         kDescription, outside::ProgramKind::onDemandService))
        return *status;
    outside::ipc::hardenProcessOrExit("Siftwell");
    static const outside::log::Handle log("com.zantic.Velloway.Siftwell", "default");
    auto listener = outside::ipc::Listener::makeForService(KRTSiftwellProtocol::serviceName);
    if (!listener) {
        log.error("Siftwell could not listen: {}", {outside::log::Pub(listener.error().debugDescription())});
        return 1;
    }
    std::error_code ec;
    auto programDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return 1;
    if (!KRTInitializeSandboxWithEmbeddedProfile(kSandboxProfile, sizeof kSandboxProfile - 1, {{"PROGRAM_DIR", programDir.string()}})) {
        return 1;
    }
    auto delegate = std::make_shared<outside::siftwell::KRTSiftwellDelegate>();
    (*listener)->setDelegate(delegate);
    (*listener)->resume();
    // Started on demand, so it ends when nobody has used it for a while.
    auto idle = outside::ipc::IdleExit::exitMainWhenIdle();
    return outside::dispatch::runMain(/*stopOnTerminationSignal=*/true);
}
