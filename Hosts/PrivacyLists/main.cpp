// lumora-privacy-lists: talks to the privacy list service as the web privacy library does.
//
//   lumora-privacy-lists put <LIST> <rules file>   write a list file (rules sorted, checksummed)
//                                                  into the service's list directory
//   lumora-privacy-lists get <LIST>                ask the service for the list and print it
//   lumora-privacy-lists update <LIST>             ask the service to update the list
//   lumora-privacy-lists status                    status of every list (internal builds)
//   lumora-privacy-lists delete <LIST>             delete the list's file (internal builds)
//   lumora-privacy-lists fetch <LIST>              through the client library: have the service
//                                                  update the list, then read it
//   lumora-privacy-lists content-rules <LIST>      compile URL_FILTER or RESOURCE_MONITOR_URLS
//                                                  into the content rule list store, or reuse
//                                                  the list compiled before while it is unchanged
//   lumora-privacy-lists read [--update] [--json] <LIST>
//                                                  through the resources interface: the list's
//                                                  entries as the browser gets them
//   lumora-privacy-lists source [--update] <LIST>  the same: the list's source text
//   lumora-privacy-lists clean-url [TEXT...]       remove link-tracking parameters from the links
//                                                  in each TEXT (or stdin line), by the
//                                                  QUERY_PARAM list the service hands out
//
// <LIST> is a list name such as QUERY_PARAM. Exit status 0 when the service answered.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/Client.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/PathHelpers.h"
#include "Cloakwise/RemoteList.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/SharedMemory.h"
#include "Cloakwise/UQResources.h"
#include "Hosts/PrivacyLists/CleanURL.h"
#include "Hosts/PrivacyLists/ReadList.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"

namespace {

namespace IPC = Cloakwise::IPC;
using outside::Value;

// ask() opens a connection by this name for each request, so get, update, status and delete all
// talk to the same service.
constexpr const char* kService = "com.zantic.Listkeeper";

// Compares whole names, case included: "QUERY_PARAM" is found, "query_param" is not. The caller
// has to report an unknown name itself.
std::optional<Backend::RemoteList> listNamed(std::string_view name) {
    for (Backend::RemoteList list : Backend::allListTypes)
        if (Backend::remoteListName(list) == name) return list;
    return std::nullopt;
}

// Goes to standard error and returns 2, so a caller can write `return usage()`. Status 2 stands
// for a wrong command line, and 1 for a command that failed.
int usage() {
    std::fprintf(stderr,
                 "usage: lumora-privacy-lists put <LIST> <rules file> | get <LIST> | update <LIST> | status | "
                 "delete <LIST> | fetch <LIST> | content-rules URL_FILTER|RESOURCE_MONITOR_URLS | "
                 "read [--update] [--json] <LIST> | source [--update] <LIST> | clean-url [TEXT...] | --help\n");
    return 2;
}

// Help that was asked for is normal output: it goes to standard output with status 0, unlike
// usage().
int help() {
    std::fputs("usage: lumora-privacy-lists COMMAND [ARGS]\n"
               "       lumora-privacy-lists --help\n"
               "\n"
               "  put LIST FILE          write a list file from the rules in FILE (one a line) into the\n"
               "                         service's list folder\n"
               "  get LIST               ask the service for the list and print it\n"
               "  update LIST            ask the service to update the list from the list server\n"
               "  fetch LIST             through the client library: have the service update the list,\n"
               "                         then read it\n"
               "  content-rules LIST     compile URL_FILTER or RESOURCE_MONITOR_URLS into the content rule\n"
               "                         list store (or reuse the one compiled before)\n"
               "  read LIST              through the resources interface: the list's entries as the browser\n"
               "                         gets them, one a line (URL_FILTER and RESOURCE_MONITOR_URLS as\n"
               "                         content rule list JSON)\n"
               "  source LIST            through the resources interface: the list's source text\n"
               "  clean-url [TEXT...]    remove link-tracking parameters from the links in each TEXT (or\n"
               "                         standard input line), by the QUERY_PARAM list the service hands out\n"
               "  status                 every list's status (internal builds)\n"
               "  delete LIST            delete the list's file (internal builds)\n"
               "\n"
               "LIST is a list name such as QUERY_PARAM or URL_FILTER.\n"
               "\n"
               "Options:\n"
               "  --update               (read, source) have the service update the list first\n"
               "  --json                 (read TRACKING_DOMAINS) the tracking domains as JSON\n"
               "  --help                 print this help\n"
               "\n"
               "See the manual: man lumora-privacy-lists (docs/man/lumora-privacy-lists.1.md)\n",
               stdout);
    return 0;
}

// Sends `request` and waits (at most `limit`) for the reply; the service drops some messages
// on builds that are not internal, and those never get one.
std::optional<outside::Result<Value>> ask(Value request, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto connection = outside::ipc::Connection::makeForService(kService);
    connection->resume();
    // Shared with the reply handler, which may run after this wait gave up (and this frame
    // is gone): it only ever touches this state.
    struct Waiting {
        // Guards `answer`, which the reply handler writes and the waiting thread reads. `cv` tells
        // the waiter that it was filled.
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<outside::Result<Value>> answer;
    };
    auto waiting = std::make_shared<Waiting>();
    connection->sendMessageWithReply(std::move(request), nullptr, [waiting](outside::Result<Value> reply) {
        std::lock_guard lock(waiting->mutex);
        // Keeps the first reply; a further one that comes while it is still stored is dropped.
        if (!waiting->answer) waiting->answer.emplace(std::move(reply));
        waiting->cv.notify_all();
    });
    std::optional<outside::Result<Value>> result;
    {
        std::unique_lock lock(waiting->mutex);
        // The predicate is checked under the lock before the first sleep, so a reply that came
        // before this line is seen at once, and a spurious wake-up goes back to waiting. When the
        // time runs out `answer` is still empty, and the caller gets nullopt.
        waiting->cv.wait_for(lock, limit, [&] { return waiting->answer.has_value(); });
        // Taken while the lock is held, as a late handler may be writing. Moving from an optional
        // leaves it engaged with a moved-from value, so the reset() that follows is what empties
        // it.
        result = std::move(waiting->answer);
        waiting->answer.reset();
    }
    // The block above has released the mutex by now. A reply handler that ran during this call
    // would need it.
    connection->invalidate();
    return result;
}

// Unwraps the two layers of ask(): an empty optional means no reply in time, and an error inside
// the result means the request failed. Each prints its own message here, so the commands just
// return 1 when they get nullopt.
std::optional<Value> reply(Value request) {
    auto answer = ask(std::move(request));
    if (!answer) {
        std::fprintf(stderr, "no reply (the service answers this on internal builds only)\n");
        return std::nullopt;
    }
    if (!*answer) {
        std::fprintf(stderr, "the service refused or could not be reached: %s\n",
                     answer->error().localizedDescription().c_str());
        return std::nullopt;
    }
    // The first star opens the optional and the second the result; both were checked above.
    return std::move(**answer);
}

int put(Backend::RemoteList list, const char* rulesFile) {
    // A rules file is read whole before anything is replaced: a directory, an unreadable or an
    // oversized input leaves the list in place.
    auto bytes = outside::readInput(rulesFile, 64u << 20);
    // The limit of 64 << 20 comes to 67,108,864 bytes.
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s: %s\n", rulesFile, bytes.error().localizedDescription().c_str());
        return 1;
    }
    std::istringstream in(std::string(bytes->begin(), bytes->end()));
    std::vector<std::string> rules;
    // Drops empty lines and those whose very first character is '#'. A line with a space before
    // the '#' is kept as a rule. A last line without a newline counts too.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() != '#') rules.push_back(line);
    // Sorting makes the text, and with it the checksum and the state, independent of the order of
    // the lines in the input. Duplicates stay, since nothing removes them.
    std::sort(rules.begin(), rules.end());
    std::string text;
    // Newlines go between rules only, with none at the end: "b" and "a" in the input give "a\nb".
    // No rules give an empty text, which is still written as a list with a header.
    for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? "\n" : "") + rules[i];
    Cloakwise::ListHeader header;
    header.remoteList = static_cast<std::uint8_t>(list);
    // Taken over exactly the text that is appended after the header below. Any later change to
    // `text` would have to come before this line, or the stored checksum would no longer fit.
    header.checksum = Platform::computeSHA256(std::string_view(text));
    // The state is derived from the rules, so putting the same rules again gives the same state
    // and changed rules give another. The "state:" prefix makes the hashed input differ from that
    // of the checksum.
    auto digest = Platform::computeSHA256(std::string_view("state:" + text));
    // Keeps only as many leading bytes of the digest as the state field holds. The field must not
    // be longer than the 32 bytes of a SHA-256 digest.
    std::copy_n(digest.begin(), header.state.size(), header.state.begin());
    auto headerBytes = header.bytes();
    // The file is the header bytes followed directly by the text, the same layout get() reads back
    // from shared memory.
    outside::Data file(headerBytes.begin(), headerBytes.end());
    file.insert(file.end(), text.begin(), text.end());

    auto cache = Platform::getUserCacheDirectory();
    if (!cache) return 1;
    std::string directory = Platform::stringByAppendingPathComponent(*cache, "com.zantic.Cloakwise");
    // A true result means that the directory could not be made, the reverse of the checks around
    // it.
    if (Platform::createDirectoryWithIntermediateDirectories(directory)) return 1;
    // The file is named after the list, such as QUERY_PARAM.uqlist.
    std::string path = Platform::stringByAppendingPathComponent(
        directory, std::string(Backend::remoteListName(list)) + ".uqlist");
    // The first step that touches the list's file; each return before it leaves the old list as it
    // was.
    if (auto written = outside::writeFileAtomically(path, file); !written) {
        std::fprintf(stderr, "%s\n", written.error().localizedDescription().c_str());
        return 1;
    }
    std::printf("%s: %zu rules written to %s\n", std::string(Backend::remoteListName(list)).c_str(), rules.size(),
                path.c_str());
    return 0;
}

// Prints a summary line and then the rules. The status is 1 when there is no usable reply or the
// checksum does not match. A reply without data, or with data that has no header, still counts as
// an answer and gives 0.
int get(Backend::RemoteList list) {
    auto body = reply(IPC::serialize<IPC::GetList>(list));
    if (!body) return 1;
    auto decoded = IPC::decode<IPC::GetListReply>(*body);
    if (!decoded) {
        std::fprintf(stderr, "the reply did not decode\n");
        return 1;
    }
    // A reference into `decoded`, which must stay alive for as long as the memory is viewed below.
    const auto& memory = decoded->get<1>();
    std::string name(Backend::remoteListName(list));
    if (!memory) {
        std::printf("%s: no data (%s)\n", name.c_str(), std::string(Cloakwise::messageErrorName(decoded->get<0>())).c_str());
        return 0;
    }
    auto header = Cloakwise::ListHeader::read(memory->view());
    if (!header) {
        std::printf("%s: %zu bytes without a header\n", name.c_str(), memory->length());
        return 0;
    }
    // Decides the exit status but does not stop the output: a list with a mismatch is still
    // printed in full, so its contents can be looked at.
    bool verified = Cloakwise::listChecksumMatches(memory->view());
    std::vector<std::string> rules;
    // Copies the rules first, because the summary line gives their number before the first of them
    // is printed.
    Cloakwise::enumerateListRules(memory->view(), [&](Platform::ByteView line) { rules.emplace_back(Platform::toStringView(line)); });
    // The state is raw bytes, so it is shown as Base64.
    std::printf("%s: %zu bytes of shared memory, %zu rules, state %s, expiry %.0f, checksum %s\n", name.c_str(),
                memory->length(), rules.size(),
                Platform::dataToBase64String(Platform::ByteView(header->state.data(), header->state.size())).c_str(),
                header->expiry, verified ? "verified" : "MISMATCH");
    for (const auto& rule : rules) std::printf("  %s\n", rule.c_str());
    return verified ? 0 : 1;
}

int update(Backend::RemoteList list) {
    auto body = reply(IPC::serialize<IPC::UpdateList>(list, std::string("lumora-privacy-lists")));
    if (!body) return 1;
    auto decoded = IPC::decode<IPC::UpdateListReply>(*body);
    if (!decoded) return 1;
    // Prints whatever outcome the service names and returns 0 even if that is an error. Only a
    // reply that is absent or does not decode gives 1.
    std::printf("%s: %s\n", std::string(Backend::remoteListName(list)).c_str(),
                std::string(Cloakwise::messageErrorName(decoded->get<0>())).c_str());
    return 0;
}

// Element 1 of the reply holds the lists, one row each; element 0 holds the clients, of which only
// the number is shown, and element 2 the endpoint. It takes no list, so main() calls it before
// looking for one.
int status() {
    auto body = reply(IPC::serialize<IPC::GetStatus>());
    if (!body) return 1;
    auto decoded = IPC::decode<IPC::GetStatusReply>(*body);
    if (!decoded) return 1;
    // Names and states are padded to 40 and 20 columns so that the rows line up; longer ones are
    // not cut. The cast makes the count match %llu.
    for (const auto& s : decoded->get<1>())
        std::printf("%-40s %8llu rules  state %-20s  expiry %.0f\n", std::string(Backend::remoteListName(s.list)).c_str(),
                    static_cast<unsigned long long>(s.ruleCount), s.state.c_str(), s.expiry);
    std::printf("clients: %zu, endpoint %u\n", decoded->get<0>().size(), static_cast<unsigned>(decoded->get<2>()));
    return 0;
}

// A service that answers but did not delete prints "not deleted" and still gives 0, in line with
// update().
int remove(Backend::RemoteList list) {
    auto body = reply(IPC::serialize<IPC::DeleteList>(list));
    if (!body) return 1;
    auto decoded = IPC::decode<IPC::DeleteListReply>(*body);
    if (!decoded) return 1;
    std::printf("%s: %s\n", std::string(Backend::remoteListName(list)).c_str(), decoded->get<1>() ? "deleted" : "not deleted");
    return 0;
}

// The client library calls back on the main queue, which runs until the work is done.
int fetch(Backend::RemoteList list) {
    Cloakwise::ListRequestOptions options;
    options.afterUpdates = true;
    // The bytes are counted and measured inside the callback and not kept after it. The lambda
    // copies `list` so as not to depend on this frame.
    Cloakwise::Client::shared().getList(list, options, [list](Cloakwise::MessageError error, Platform::ByteView&& bytes) {
        std::size_t rules = 0;
        Cloakwise::enumerateListRules(bytes, [&](Platform::ByteView) { ++rules; });
        std::printf("%s: %s, %zu bytes, %zu rules\n", std::string(Backend::remoteListName(list)).c_str(),
                    std::string(Cloakwise::messageErrorName(error)).c_str(), bytes.size, rules);
        // The status follows the bytes and not the error: any data gives 0, whatever error name
        // was printed beside it, and no data gives 1.
        outside::dispatch::stopMain(bytes.size > 0 ? 0 : 1);
    });
    // Blocks until the callback above calls stopMain, and returns the status given there.
    return outside::dispatch::runMain(true);
}

int contentRules(Backend::RemoteList list) {
    auto store = outside::contentrules::ContentRuleListStore::make(outside::xdg::dataHome() / "lumora" / "content-rules");
    // The shared end of both requests below. `fresh` is nullopt when the request does not tell
    // whether it compiled or reused the list, and the summary line then leaves that part out.
    auto report = [list](UQResources::ContentRuleListPtr compiled, std::optional<bool> fresh, std::optional<outside::Error> error) {
        std::string name(Backend::remoteListName(list));
        // A missing list may come without an error, and "nothing compiled yet" is then printed in
        // its place. Either way the queue ends with status 1.
        if (!compiled) {
            std::printf("%s: no rule list (%s)\n", name.c_str(), error ? error->localizedDescription().c_str() : "nothing compiled yet");
            return outside::dispatch::stopMain(1);
        }
        // RESOURCE_MONITOR_URLS ends in ", compiled now" or ", reused", while URL_FILTER has no
        // such ending because its callback passes nullopt.
        std::printf("%s: %zu rules in \"%s\"%s\n", name.c_str(), compiled->rules().size(), compiled->identifier().c_str(),
                    fresh ? (*fresh ? ", compiled now" : ", reused") : "");
        outside::dispatch::stopMain(0);
    };
    // Only these two lists can be compiled here. Another one returns through usage() before
    // runMain, as no callback would ever stop the queue.
    if (list == Backend::RemoteList::URL_FILTER)
        UQResources::sharedInstance()->loadTrackerBlockerRuleListForStore(
            store, [report](auto compiled, auto error) { report(std::move(compiled), std::nullopt, std::move(error)); });
    else if (list == Backend::RemoteList::RESOURCE_MONITOR_URLS)
        UQResources::sharedInstance()->prepareResourceMonitorRulesForStore(
            store, [report](auto compiled, bool fresh, auto error) { report(std::move(compiled), fresh, std::move(error)); });
    else
        return usage();
    return outside::dispatch::runMain(true);
}

}  // namespace

// Picks the command in two stages. Those with their own argument forms (--help, status, clean-url,
// read and source) are handled first, since argv[2] may be absent or something other than a list.
// The rest share the lookup of argv[2] as a list name.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "--help") return help();
    if (command == "status") return status();
    // Passes on what follows the command. A bare "clean-url" has argc 2, so the count is 0 and the
    // texts come from standard input.
    if (command == "clean-url") return privacy_lists::cleanURLs(argc - 2, argv + 2);
    if (command == "read" || command == "source") {
        bool afterUpdates = false, json = false;
        int at = 2;
        // Options must stand before the list name: the loop ends at the first argument that does
        // not begin with '-', and an unknown option ends in usage(). --json is accepted for read
        // only.
        for (; at < argc && argv[at][0] == '-'; ++at) {
            if (std::string_view(argv[at]) == "--update") afterUpdates = true;
            else if (command == "read" && std::string_view(argv[at]) == "--json") json = true;
            else return usage();
        }
        // Exactly one argument must be left, the list. "read --update QUERY_PARAM" has argc 4 and
        // stops at 3, which fits. "read --update" has argc 3 and also stops at 3, so it fails, as
        // does "read QUERY_PARAM --json", which stops at 2 with argc 4.
        if (at + 1 != argc) return usage();
        auto list = listNamed(argv[at]);
        if (!list) {
            std::fprintf(stderr, "unknown list %s\n", argv[at]);
            return 2;
        }
        return command == "read" ? privacy_lists::readList(*list, afterUpdates, json) : privacy_lists::printListSource(*list, afterUpdates);
    }
    // Every command from here on needs a list name, so argv[2] must exist before it is read.
    if (argc < 3) return usage();
    // Looked up before the command itself is checked, so a wrong command with an unknown list
    // reports the list.
    auto list = listNamed(argv[2]);
    if (!list) {
        std::fprintf(stderr, "unknown list %s\n", argv[2]);
        return 2;
    }
    // With a missing or an extra argument, put matches none of the lines below either and ends in
    // the final usage().
    if (command == "put" && argc == 4) return put(*list, argv[3]);
    if (command == "get") return get(*list);
    if (command == "update") return update(*list);
    if (command == "delete") return remove(*list);
    if (command == "fetch") return fetch(*list);
    if (command == "content-rules") return contentRules(*list);
    return usage();
}
