// The groups client of the command line (GroupsClient.h): the profile's connection to its
// groups server, as the password manager makes it.
#include "GroupsClient.h"

#include <algorithm>
#include <cstdio>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

std::string shown(std::string_view text) { return outside::lm::printableText(text); }

// The profile's groups server, once opened: null when the profile is not connected.
std::shared_ptr<outside::lockwell::RecordServerSharingGroups> groupsServer;

// The groups server's address as this profile keeps it, or nothing (after saying why): an
// http or https address of a host, with no user name, password, path, query or fragment.
std::optional<std::string> groupsServerAddress(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    auto url = outside::URL::parse(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->host() || url->host()->empty()) {
        std::fprintf(stderr, "lumora-passwords: the server is not an http or https address of a host: %s\n", shown(text).c_str());
        return std::nullopt;
    }
    if (!url->percentEncodedUser().empty() || !url->percentEncodedPassword().empty() || url->percentEncodedQuery() ||
        url->percentEncodedFragment() || (!url->path().empty() && url->path() != "/")) {
        std::fprintf(stderr, "lumora-passwords: the server address may hold no user name, password, path, query or fragment\n");
        return std::nullopt;
    }
    // The client speaks only to a server on this machine's loopback interface.
    if (auto transport = outside::nimbra::makeHTTPTransport({text, "-"}); !transport) {
        std::fprintf(stderr, "lumora-passwords: %s\n", transport.error().localizedDescription().c_str());
        return std::nullopt;
    }
    return text;
}

const char* permissionName(VXGroupMember::PermissionLevel level) {
    switch (level) {
        case VXGroupMember::PermissionLevel::owner: return "owner";
        case VXGroupMember::PermissionLevel::readWrite: return "can edit";
        case VXGroupMember::PermissionLevel::readOnly: return "can view";
    }
    return "";
}

const std::string kUntitledGroup = "Untitled";

}  // namespace

// This is the program with the client: it runs every command itself.
void lumora_passwords::runWithGroupsClientWhenNeeded(const std::string&, char**) {}

bool lumora_passwords::openGroupsServer() {
    groupsServer = outside::lockwell::RecordServerSharingGroups::shared();
    return groupsServer != nullptr;
}

bool lumora_passwords::synchronizeGroups(const std::shared_ptr<KRTSavedAccountStore>& store, const std::filesystem::path& storeDirectory) {
    using outside::lockwell::GroupAccountSync;
    outside::Status done;
    if (auto snapshot = groupsServer->snapshot(); !snapshot) {
        done = snapshot.error();
    } else {
        GroupAccountSync sync({store, groupsServer->sharedService(), groupsServer->address(), GroupAccountSync::stateFileFor(storeDirectory)});
        done = sync.synchronize();
    }
    if (done) return true;
    std::fprintf(stderr, "lumora-passwords: the shared groups are not in step with the groups server: %s\n",
                 done.error().localizedDescription().c_str());
    return false;
}

std::optional<bool> lumora_passwords::groupsServerHasGroup(const std::string& group) {
    auto groups = groupsServer->service().groups();
    if (!groups) {
        std::fprintf(stderr, "lumora-passwords: cannot read the shared groups: %s\n", groups.error().localizedDescription().c_str());
        return std::nullopt;
    }
    return std::any_of(groups->begin(), groups->end(), [&](const auto& g) { return g.id == group; });
}

// Connects this profile to a groups server: the token first (a profile with the settings and
// no token shares nothing), then the settings.
int lumora_passwords::connectGroups(const std::string& server, const std::string& address) {
    using outside::lockwell::RecordServerSharingGroups;
    const auto url = groupsServerAddress(server);
    if (!url) return 1;
    const auto handle = outside::contacts::normalizedEmailHandle(address);
    if (!handle) return std::fprintf(stderr, "lumora-passwords: not an address: %s\n", shown(address).c_str()), 1;
    auto token = readSecret("Device token: ", "device token");
    if (!token) return 1;
    if (token->empty()) return std::fprintf(stderr, "lumora-passwords: no device token on standard input\n"), 1;
    auto stored = outside::vaultring::storeProgramSecret(RecordServerSharingGroups::kDeviceTokenService, "Groups server device token", *token);
    std::fill(token->begin(), token->end(), '\0');
    if (!stored) {
        std::fprintf(stderr, "lumora-passwords: the device token was not stored: %s\n", stored.error().localizedDescription().c_str());
        return 1;
    }
    auto defaults = outside::Defaults::forDomain(RecordServerSharingGroups::kDefaultsDomain);
    if (!defaults) {
        std::fprintf(stderr, "lumora-passwords: cannot open the settings: %s\n", defaults.error().localizedDescription().c_str());
        return 1;
    }
    (*defaults)->setObject(outside::Value(*url), RecordServerSharingGroups::kServerURLKey);
    (*defaults)->setObject(outside::Value(*handle), RecordServerSharingGroups::kAddressKey);
    if (auto written = (*defaults)->synchronize(); !written) {
        std::fprintf(stderr, "lumora-passwords: the settings were not written: %s\n", written.error().localizedDescription().c_str());
        return 1;
    }
    std::printf("Connected to %s as %s\n", url->c_str(), handle->c_str());
    return 0;
}

// The groups and invitations on the server: a line for each, then one for each member.
int lumora_passwords::listGroups() {
    if (!groupsServer) {
        std::fprintf(stderr, "lumora-passwords: this profile is not connected to a groups server (see connect-groups)\n");
        return 1;
    }
    auto snapshot = groupsServer->snapshot();
    if (!snapshot) {
        std::fprintf(stderr, "lumora-passwords: cannot read the shared groups: %s\n", snapshot.error().localizedDescription().c_str());
        return 1;
    }
    auto print = [](const VXSharingGroup& group, bool invitation) {
        const bool owner = std::any_of(group.members.begin(), group.members.end(), [](const VXGroupMember& m) {
            return m.isCurrentUser && m.permissionLevel == VXGroupMember::PermissionLevel::owner;
        });
        // The server keeps no name for a group created without one.
        const std::string& name = group.name.empty() ? kUntitledGroup : group.name;
        std::printf("%s  %s%s\n", group.id.rawValue.c_str(), name.c_str(), invitation ? "  [invitation]" : owner ? "  [owner]" : "");
        for (const auto& m : group.members) {
            std::printf("    %s  %s%s\n", m.handle.rawValue.c_str(), permissionName(m.permissionLevel),
                        m.inviteStatus == VXGroupMember::InviteState::pending ? ", invited" : "");
        }
    };
    for (const auto& g : snapshot->groups) print(g, false);
    for (const auto& g : snapshot->invitations) print(g, true);
    return 0;
}

