// The command line without the groups client (GroupsClient.h): a run that needs the groups
// server is handed to lumora-passwords-groups, found beside this program (the build) or in
// the install's libexec/lumora.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "GroupsClient.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Base/Defaults.h"

namespace {

constexpr const char* kGroupsClientProgram = "lumora-passwords-groups";

// Whether the profile keeps the settings of a groups server; the program with the client
// reads them again, with the device token, and says what is missing.
bool profileHasGroupsServer() {
    using outside::lockwell::RecordServerSharingGroups;
    auto defaults = outside::Defaults::forDomain(RecordServerSharingGroups::kDefaultsDomain);
    if (!defaults) return false;
    auto url = (*defaults)->stringForKey(RecordServerSharingGroups::kServerURLKey);
    auto address = (*defaults)->stringForKey(RecordServerSharingGroups::kAddressKey);
    return url && address && !url->empty() && !address->empty();
}

std::filesystem::path groupsClientProgram() {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const auto beside = folder / kGroupsClientProgram;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder.parent_path() / "libexec" / "lumora" / kGroupsClientProgram;
}

// Reached only by a run the program with the client takes over, which none is.
[[noreturn]] void notReached() {
    std::fprintf(stderr, "lumora-passwords: this run needs %s\n", kGroupsClientProgram);
    std::abort();
}

}  // namespace

void lumora_passwords::runWithGroupsClientWhenNeeded(const std::string& command, char** argv) {
    if (command != "connect-groups" && command != "groups" && !profileHasGroupsServer()) return;
    const auto program = groupsClientProgram();
    argv[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "lumora-passwords: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    std::exit(69);
}

bool lumora_passwords::openGroupsServer() { return false; }

bool lumora_passwords::synchronizeGroups(const std::shared_ptr<KRTSavedAccountStore>&, const std::filesystem::path&) { notReached(); }

std::optional<bool> lumora_passwords::groupsServerHasGroup(const std::string&) { notReached(); }

int lumora_passwords::connectGroups(const std::string&, const std::string&) { notReached(); }

int lumora_passwords::listGroups() { notReached(); }
