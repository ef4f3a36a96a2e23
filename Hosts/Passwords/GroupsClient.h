// The command line's groups client: the profile's groups server, the passes that bring the
// shared groups' accounts in step with it, and the two commands that speak to it. It brings
// the record server's client, its HTTP library and the sealed records of groups, which a run
// without a groups server has no use for, so the program is built twice: lumora-passwords
// without the client (GroupsHandOff.cpp), which runs lumora-passwords-groups, the same program
// with it (GroupsClient.cpp), in its place for every run that needs the server.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class KRTSavedAccountStore;

namespace lumora_passwords {

// One line of standard input, without echo on a terminal; nothing (after saying why) when it
// cannot be read or is refused. Defined with the commands.
std::optional<std::string> readSecret(const char* prompt, const char* what);

// The commands that speak to the groups server ("connect-groups", "groups") and every command
// of a profile connected to one need the groups client: without it, the program runs the one
// with it in its place, with the same arguments, and does not return (it exits with status 69
// when that program cannot be run). With it, it returns at once.
void runWithGroupsClientWhenNeeded(const std::string& command, char** argv);

// Opens the profile's groups server: false when the profile is not connected to one.
bool openGroupsServer();

// One pass over the shared groups' accounts: the groups as the server has them (an owner
// hands the key to those who joined since), then the accounts both ways. Says why on standard
// error when it fails.
bool synchronizeGroups(const std::shared_ptr<KRTSavedAccountStore>& store, const std::filesystem::path& storeDirectory);

// Whether the groups server has the shared group `group` for the user; nothing (after saying
// why) when the groups cannot be read.
std::optional<bool> groupsServerHasGroup(const std::string& group);

// "connect-groups --server SERVER --address ADDRESS" and "groups".
int connectGroups(const std::string& server, const std::string& address);
int listGroups();

}  // namespace lumora_passwords
