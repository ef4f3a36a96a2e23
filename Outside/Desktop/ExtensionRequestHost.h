// Runs requests to application extensions: each request starts the extension's program as a
// child of this process (ExtensionProcess), with one end of a connected SOCK_SEQPACKET socket
// pair as its descriptor 3 and the request's identifier in LUMORA_EXTENSION_REQUEST; the host's
// end is handed to the caller, who speaks the request's protocol over it.
//
// A request ends once: the caller reports that the extension completed or cancelled it
// (requestCompleted/requestCancelled, which reach the extension's request callbacks and let its
// program go), or the program ends first, which reports the request interrupted. Ending the
// program of a running request (endProcessForRequest) asks it to exit and kills it only when it
// does not (ExtensionProcess::end): only the program this host started, by its pidfd.
//
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionProcess.h"

namespace outside::desktop {

// The general error domain of the platform, and its code for a connection whose peer went away.
inline constexpr const char* kGeneralErrorDomain = "com.zantic.outside.GeneralError";
inline constexpr std::int64_t kConnectionInterruptedErrorCode = 4097;

class ExtensionRequestHost : public std::enable_shared_from_this<ExtensionRequestHost> {
public:
    static constexpr const char* kRequestIdentifierVariable = "LUMORA_EXTENSION_REQUEST";
    static constexpr const char* kExtensionIdentifierVariable = "LUMORA_EXTENSION_IDENTIFIER";

    static std::shared_ptr<ExtensionRequestHost> make();
    static std::shared_ptr<ExtensionRequestHost> shared();
    static void setShared(std::shared_ptr<ExtensionRequestHost> host);

    struct BegunRequest {
        std::string identifier;
        OwnedFd hostSocket;
    };
    // Starts the extension's program for one request. Fails when the extension has no program
    // or it cannot be started.
    Result<BegunRequest> beginExtensionRequest(const ExtensionPtr& extension);

    // A request that hands `inputItems` to the extension's program. On the request's socket each
    // message is JSON: a packet with its length (4 bytes, native order, at most
    // kMaximumRequestMessageBytes) and then its text in packets of at most 64 KiB. The host sends
    // {"inputItems": [item, ...]}; the program ends the request with one message,
    // {"extensionRequest": "completed", "items": [item, ...]} or {"extensionRequest": "cancelled",
    // "error": {"domain": text, "code": number, "description": text}}. An item is a dictionary
    // whose "userInfo" the two sides agree on. The end is read on a thread of the host and
    // reported (requestCompleted/requestCancelled); a program that closes its end or exits
    // without one interrupts the request, and so does a malformed message. Cancelling a request
    // at the extension (Extension::cancelExtensionRequest) ends its program.
    //
    // `begun` runs once, on a queue of the host, with the request's identifier, or with no
    // identifier and the error when the program could not start or take the items.
    static constexpr std::size_t kMaximumRequestMessageBytes = 1 << 20;
    using BeginHandler = std::function<void(std::optional<std::string> requestIdentifier, std::optional<Error> error)>;
    void beginExtensionRequestWithInputItems(const ExtensionPtr& extension, Value::Array inputItems, BeginHandler begun);
    // The framing above, for both sides; receiving waits for a whole message.
    static Status sendRequestMessage(int socket, const Value& message);
    static Result<Value> receiveRequestMessage(int socket);
    static Value errorValue(const Error& error);
    static Error errorFromValue(const Value* value);

    // Where this process may not start programs (a sandboxed agent), another process starts
    // each request's program and hands back the request's identifier, the host's end of its
    // socket and the process, which is then ended and watched as one started here.
    struct StartedProgram {
        std::string identifier;
        OwnedFd hostSocket;
        std::shared_ptr<ExtensionProcess> process;
    };
    using ProgramStarter = std::function<Result<StartedProgram>(const ExtensionPtr&)>;
    void setProgramStarter(ProgramStarter starter);

    void requestCompleted(const std::string& requestIdentifier, const Value::Array& items);
    void requestCancelled(const std::string& requestIdentifier, const Error& error);
    // Ends the program serving a running request; false when there is none (ended, unknown).
    bool endProcessForRequest(const std::string& requestIdentifier,
                              std::chrono::milliseconds grace = ExtensionProcess::kDefaultExitGrace);
    // Kills (SIGKILL, no grace) the program of every running request of `extension`; their
    // requests end interrupted. Answers how many were running.
    std::size_t killProcessesOfExtension(const Extension& extension);
    std::optional<pid_t> processIdentifierForRequest(const std::string& requestIdentifier) const;
    std::size_t runningRequestCount() const;

private:
    ExtensionRequestHost() = default;
    struct Running {
        std::weak_ptr<Extension> extension;
        std::shared_ptr<ExtensionProcess> process;
    };
    Result<BegunRequest> beginRequest(const ExtensionPtr& extension, bool endReadFromSocket);
    BegunRequest track(const ExtensionPtr& extension, const std::string& identifier, const std::shared_ptr<ExtensionProcess>& process,
                       OwnedFd hostSocket, bool endReadFromSocket);
    // Takes the request out of the table: whoever takes it reports its end.
    std::optional<Running> take(const std::string& requestIdentifier);
    void processEnded(const std::string& requestIdentifier);
    // Reads the end of a request begun with input items from its socket and reports it.
    void readEndOfRequest(const std::string& requestIdentifier, OwnedFd socket);

    mutable std::mutex mutex_;
    ProgramStarter starter_;  // guarded by mutex_; none: programs are started here
    // Guarded by mutex_: the requests that have not ended.
    std::map<std::string, Running> running_;
    // Guarded by mutex_: requests whose end is read from their socket (the program's exit is
    // heard there too, after whatever it sent before it).
    std::set<std::string> endReadFromSocket_;
};

}  // namespace outside::desktop
