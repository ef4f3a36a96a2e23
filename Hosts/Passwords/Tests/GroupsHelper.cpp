// What the command line cannot do with shared groups, for the two-profile test: as the profile
// of this process's home (connected with `lumora-passwords connect-groups`),
//   create NAME ADDRESS   make a group and invite ADDRESS to edit it; prints the group's identifier
//   accept GROUP          accept the invitation to GROUP
#include <cstdio>
#include <string>

#include "Lockwell/Model/RecordServerSharingGroups.h"

int main(int argc, char** argv) {
    using outside::sealedrecords::SharedGroups;
    const std::string command = argc > 1 ? argv[1] : "";
    auto connection = outside::lockwell::RecordServerSharingGroups::shared();
    if (!connection) return std::fputs("groups helper: the profile is not connected\n", stderr), 1;
    if (command == "create" && argc == 4) {
        auto group = connection->service().createGroup(argv[2], {{argv[3], SharedGroups::Permission::readWrite, {}, {}}});
        if (!group) return std::fprintf(stderr, "groups helper: %s\n", group.error().debugDescription().c_str()), 1;
        std::printf("%s\n", group->id.c_str());
        return 0;
    }
    if (command == "accept" && argc == 3) {
        auto accepted = connection->service().acceptInvitation(argv[2]);
        if (!accepted) return std::fprintf(stderr, "groups helper: %s\n", accepted.error().debugDescription().c_str()), 1;
        return 0;
    }
    return std::fputs("usage: groups-helper create NAME ADDRESS | accept GROUP\n", stderr), 64;
}
