// Listkeeper: the privacy list service, started on demand. No options. It hardens itself
// first: its callers trust what it hands out.
#include "Outside/IPC/ProcessHardening.h"
#include "Listkeeper/ServiceEntry.h"

int main() {
    outside::ipc::hardenProcessOrExit("Listkeeper");
    return Backend::runService();
}
