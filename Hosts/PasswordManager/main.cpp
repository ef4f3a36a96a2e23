// lumora-password-manager: the password manager app in a real window, on the saved accounts
// of this user (the same store lumora-passwords uses).
#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Outside/IPC/ProcessHardening.h"

int main(int argc, char** argv) {
    // The window holds every saved account once unlocked: no core dump, and no process of the
    // same user reading its memory. It holds no entitlement, so the loader's
    // variables stay the user's to set.
    outside::ipc::hardenProcessOrExit("lumora-password-manager", {.refuseLoaderVariables = false});
    return outside::passwordmanager::runPasswordManager(argc, argv);
}
