// Listkeeper: the privacy list service, started on demand. No options but --help. It hardens
// itself first: its callers trust what it hands out.
#include "Outside/Base/CommandLine.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Listkeeper/ServiceEntry.h"

namespace {

constexpr const char* kDescription =
    "The privacy list service: keeps the lists of trackers, link-tracking parameters and\n"
    "fingerprinting rules in the user's cache folder, updates them from the list server and hands\n"
    "them to the clients of the service com.zantic.Listkeeper, which starts it on demand.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto status = outside::helpOnlyCommandLine(argc, argv, "Listkeeper",
                                                         kDescription, outside::ProgramKind::onDemandService))
        return *status;
    outside::ipc::hardenProcessOrExit("Listkeeper");
    return Backend::runService();
}
