/*
 * Serves a Unix socket on which relay processes pass on extensions' messages, and writes the host
 * manifests that lead the engine to the relay. start() prepares the socket and a wake pipe before
 * it launches the acceptor thread, which gives every accepted connection a detached reader thread.
 * Readers queue frames to the main queue, where deliver() hands them to the controller, and the
 * answer is written to the same connection. The object holds its sessions weakly, so it can end
 * them without keeping them alive. registerHosts() describes the extensions loaded at that moment,
 * so it has to run again when they change.
 */
#include "Hosts/Browser/BrowserNativeMessaging.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "Hosts/Browser/NativeMessagingFrames.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace lumora::browser {

namespace {

constexpr const char* kNativeMessagingDomain = "com.zantic.Lumora.Browser.NativeMessaging";
constexpr std::string_view kEngineExtensionScheme = "chrome-extension://";

outside::Error nativeMessagingError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(kNativeMessagingDomain, code, std::move(description));
}

// The engine's host names are dot-separated runs of lower-case letters, digits and underscores.
std::string engineHostName(std::string_view bundleIdentifier) {
    // "Com.Example.My-App" becomes "com.example.my_app". An underscore is put where a part would
    // be empty: "a..b" becomes "a._b", ".x" becomes "_.x" and "x." becomes "x._".
    std::string name;
    for (char c : bundleIdentifier) {
        if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.') name += c;
        else name += '_';
    }
    while (name.find("..") != std::string::npos) name.replace(name.find(".."), 2, "._");
    // An empty name becomes "_" here, so the next line has a last character to look at.
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    if (name.back() == '.') name += '_';
    return name;
}

// The engine's identifier of an extension from its origin; empty unless it is one.
std::string engineIdentifierOfOrigin(std::string_view origin) {
    // A full origin has 52 characters: 19 of scheme, 32 of identifier and the closing slash. The
    // bare scheme passes this test as well, since it ends in a slash; its length then wraps round,
    // substr gives empty text and the size check turns it away.
    if (!origin.starts_with(kEngineExtensionScheme) || !origin.ends_with('/')) return {};
    auto identifier = origin.substr(kEngineExtensionScheme.size(), origin.size() - kEngineExtensionScheme.size() - 1);
    if (identifier.size() != 32) return {};
    // The engine writes identifiers as hexadecimal with the letters a to p for the sixteen digits.
    for (char c : identifier)
        if (c < 'a' || c > 'p') return {};
    return std::string(identifier);
}

// Looked up anew for every message, so an extension loaded or unloaded since the connection began
// is taken into account. Gives null when no loaded extension has the identifier.
std::shared_ptr<KRTWebExtensionData> runningExtension(KRTWebExtensionsController& controller, const std::string& engineIdentifier) {
    for (const auto& extension : controller.extensions()) {
        if (!controller.isExtensionLoaded(extension)) continue;
        auto data = controller.webExtensionForExtension(extension);
        if (data && data->wevcoreContext()->loadedIdentifier() == engineIdentifier) return data;
    }
    return nullptr;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// One relay connection. Its reader thread, the blocks queued for the main queue and any answer in
// progress share ownership, and the socket closes when the last of them lets go.
struct BrowserNativeMessaging::Session {
    outside::OwnedFd socket;
    // Held for a whole frame, so answers written from different threads cannot mix their bytes.
    std::mutex writing;
    // Set by the reader thread before it queues its first message and not changed afterwards, so
    // the main queue reads it without a lock.
    std::string engineIdentifier;

    void answer(const outside::Value& frame) {
        auto text = outside::json::encode(frame);
        std::lock_guard lock(writing);
        if (text) writeNativeFrame(socket.get(), *text);
    }
};

std::filesystem::path BrowserNativeMessaging::relayBesideThisProgram() {
    std::error_code error;
    // On Linux this link names the running executable, so the relay is found whatever the working
    // directory is. If it cannot be read, the result is an empty path.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / "lumora-native-messaging-relay";
}

std::filesystem::path BrowserNativeMessaging::defaultRuntimeDirectory() {
    // A value that is empty or not absolute counts as unset. With XDG_RUNTIME_DIR unset and
    // TMPDIR=/var/tmp the result is /var/tmp.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return runtime;
    if (const char* temporary = std::getenv("TMPDIR"); temporary && *temporary == '/') return temporary;
    return "/tmp";
}

outside::Result<std::shared_ptr<BrowserNativeMessaging>> BrowserNativeMessaging::start(std::shared_ptr<KRTWebExtensionsController> controller,
                                                                                       const std::filesystem::path& runtimeDirectory,
                                                                                       std::filesystem::path manifestsDirectory,
                                                                                       std::filesystem::path relay) {
    // Has to be owned by a shared_ptr before the acceptor starts, because that thread calls
    // weak_from_this(). An early return below drops this last reference, and the destructor then
    // removes whatever had been made.
    auto messaging = std::make_shared<BrowserNativeMessaging>();
    messaging->controller_ = controller;
    messaging->manifestsDirectory_ = std::move(manifestsDirectory);
    messaging->relay_ = std::move(relay);
    // A folder of this user's alone (mkdtemp makes it 0700), so no other user reaches the socket.
    std::string folder = (runtimeDirectory / "lumora-native-messaging-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string, and `folder`
    // holds the real path afterwards.
    if (!::mkdtemp(folder.data())) return nativeMessagingError(1, "The folder for native messages could not be made: " + std::string(std::strerror(errno)));
    messaging->folder_ = folder;
    messaging->socketPath_ = messaging->folder_ / "relay";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Using >= leaves room for the closing null that strcpy adds. With Linux's 108-byte sun_path,
    // a path of 107 characters fits and one of 108 is refused.
    if (messaging->socketPath_.string().size() >= sizeof address.sun_path) return nativeMessagingError(2, "The native messaging socket's path is too long");
    std::strcpy(address.sun_path, messaging->socketPath_.c_str());
    messaging->listener_ = outside::OwnedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!messaging->listener_ || ::bind(messaging->listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(messaging->listener_.get(), 16) != 0)
        return nativeMessagingError(3, "The native messaging socket could not be opened: " + std::string(std::strerror(errno)));
    // The acceptor waits in poll without a timeout; a byte in this pipe is how the destructor gets
    // it to return.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return nativeMessagingError(4, "The native messaging socket could not be opened: " + std::string(std::strerror(errno)));
    messaging->wake_[0] = outside::OwnedFd(wake[0]);
    messaging->wake_[1] = outside::OwnedFd(wake[1]);
    ::setenv(kNativeMessagingSocketVariable, messaging->socketPath_.c_str(), 1);
    // Started last, since it uses the listener and the pipe at once. The raw pointer holds because
    // the destructor joins this thread before any member goes away, and a shared_ptr here would
    // keep the object from ever being destroyed.
    messaging->acceptor_ = std::thread([raw = messaging.get()] { raw->acceptConnections(); });
    return messaging;
}

BrowserNativeMessaging::~BrowserNativeMessaging() {
    // Set before the byte is written, so the woken thread finds the flag already up.
    stopping_ = true;
    if (wake_[1]) (void)!::write(wake_[1].get(), "x", 1);
    // Once the acceptor has ended, no session can be added behind the loop below.
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(sessionsLock_);
        // Shutting a socket down makes its reader's blocked read return, so the detached thread
        // ends by itself. The descriptor is not closed here, because the session still owns it and
        // may be using it.
        for (const auto& weak : sessions_)
            if (auto session = weak.lock()) ::shutdown(session->socket.get(), SHUT_RDWR);
    }
    std::error_code ignored;
    // Limited to the names this object wrote, so other programs' manifests in the folder stay.
    for (const auto& name : writtenManifests_) std::filesystem::remove(manifestsDirectory_ / (name + ".json"), ignored);
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void BrowserNativeMessaging::acceptConnections() {
    std::weak_ptr<BrowserNativeMessaging> weakSelf = weak_from_this();
    while (!stopping_) {
        pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accepting, so a connection that arrives together with the wake-up is not
        // taken.
        if (stopping_ || watched[1].revents) return;
        outside::OwnedFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        // Only a relay of this user is heard: the folder keeps others out, and the peer's
        // credentials say who it is all the same.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            std::cerr << "lumora-browser: a native messaging connection of another user was refused\n";
            continue;
        }
        // An answer the relay does not take within a few seconds is dropped, so a relay that
        // stops reading cannot hold up the main queue.
        const timeval sendLimit{5, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        auto session = std::make_shared<Session>();
        session->socket = std::move(connection);
        {
            std::lock_guard lock(sessionsLock_);
            // Sessions that have ended are dropped whenever a new one arrives, which keeps the
            // list from growing with every connection ever made.
            std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
            sessions_.push_back(session);
        }
        // The thread owns the session but refers to this object weakly: it does not prolong the
        // object's life, and the destructor need not wait for it. It ends when a read gives no
        // further frame.
        std::thread([weakSelf, session] {
            std::string text;
            // The first frame names the extension.
            if (readNativeFrame(session->socket.get(), text) != NativeFrameRead::Frame) return;
            auto hello = outside::json::decode(text);
            const outside::Value* origin = hello ? hello->find("origin") : nullptr;
            // An origin that is missing, not a string or malformed gives an empty identifier, and
            // the connection then ends without an answer.
            session->engineIdentifier = origin && origin->asString() ? engineIdentifierOfOrigin(*origin->asString()) : std::string();
            if (session->engineIdentifier.empty()) return;
            while (readNativeFrame(session->socket.get(), text) == NativeFrameRead::Frame) {
                // `text` is copied into the block because the next read reuses it. The main queue
                // runs its blocks in order, so a connection's messages are delivered in the order
                // they came.
                outside::dispatch::Queue::main()->async([weakSelf, session, text] {
                    if (auto self = weakSelf.lock()) self->deliver(session, text);
                });
            }
        }).detach();
    }
}

void BrowserNativeMessaging::deliver(const std::shared_ptr<Session>& session, std::string text) {
    auto controller = controller_.lock();
    auto message = outside::json::decode(text);
    if (!controller || !message) {
        // A message that cannot be decoded, or that arrives after the controller has gone, still
        // gets an error frame, so the relay's side has something to read.
        session->answer(outside::Value(outside::Value::Dictionary{{"error", outside::Value("The message was not delivered")}}));
        return;
    }
    // An extension the engine runs that this controller does not know has no context: the
    // controller answers that with its error.
    auto data = runningExtension(*controller, session->engineIdentifier);
    outside::webengine::WebExtensionContextPtr context = data ? data->wevcoreContext() : nullptr;
    // A weak reference, so a slow reply does not keep a finished connection open. If the relay has
    // left by then, the session is gone and the reply is dropped.
    const std::weak_ptr<Session> weakSession = session;
    controller->webExtensionControllerSendMessage(
        *controller->wevcoreController(), *message, "", context, [weakSession](std::optional<outside::Value> reply, std::optional<outside::Error> error) {
            auto answered = weakSession.lock();
            if (!answered) return;
            if (error) {
                answered->answer(outside::Value(outside::Value::Dictionary{{"error", outside::Value(error->debugDescription())}}));
                return;
            }
            // A reply without a value still sends a frame with the "reply" key, holding a default
            // Value, which tells it apart from an error.
            answered->answer(outside::Value(outside::Value::Dictionary{{"reply", reply.value_or(outside::Value())}}));
        });
}

// Collects what should be registered now, removes what this object registered earlier and no
// longer applies, then writes the rest again. Does nothing once the controller is gone or when
// there is no manifests folder.
void BrowserNativeMessaging::registerHosts() {
    auto controller = controller_.lock();
    if (!controller || manifestsDirectory_.empty()) return;
    struct Host {
        std::string description;
        outside::Value::Array origins;
    };
    // Keyed by host name, so an app's extensions share one manifest: two loaded extensions of
    // com.example.App give one com.example.app.json with two allowed origins.
    std::map<std::string, Host> hosts;
    for (const auto& extension : controller->extensions()) {
        const auto& app = extension->containingApp();
        // An extension that is not loaded gives no data and so no identifier, and is passed over
        // below along with one that has no containing app.
        auto data = controller->isExtensionLoaded(extension) ? controller->webExtensionForExtension(extension) : nullptr;
        auto identifier = data ? data->wevcoreContext()->loadedIdentifier() : std::nullopt;
        if (!app || !identifier) continue;
        auto& host = hosts[engineHostName(app->bundleIdentifier)];
        host.description = app->localizedName.empty() ? app->bundleIdentifier : app->localizedName;
        host.origins.emplace_back(std::string(kEngineExtensionScheme) + *identifier + "/");
    }
    // The folder is not made when there is nothing to write. If it cannot be made, the earlier
    // names are kept, so a later call or the destructor can still remove those files.
    if (!hosts.empty() && !outside::createDirectories(manifestsDirectory_)) return;
    std::error_code ignored;
    for (const auto& name : writtenManifests_)
        if (!hosts.count(name)) std::filesystem::remove(manifestsDirectory_ / (name + ".json"), ignored);
    // Filled again below with the names written this time. With "a" and "b" written before and "b"
    // and "c" wanted now, a.json is removed, the other two are written and the set becomes "b" and
    // "c".
    writtenManifests_.clear();
    for (auto& [name, host] : hosts) {
        outside::Value manifest(outside::Value::Dictionary{{"name", outside::Value(name)},
                                                           {"description", outside::Value(host.description)},
                                                           {"path", outside::Value(relay_.string())},
                                                           {"type", outside::Value("stdio")},
                                                           {"allowed_origins", outside::Value(host.origins)}});
        auto text = outside::json::encode(manifest, true);
        if (!text) continue;
        if (auto written = outside::writeFileAtomically(manifestsDirectory_ / (name + ".json"), bytesOf(*text)); !written) {
            std::cerr << "lumora-browser: the native messaging host of " << outside::lm::printableText(host.description)
                      << " was not registered: " << outside::lm::printableText(written.error().localizedDescription()) << "\n";
            // One app's failure does not keep the others from being registered; its name is left
            // out of the set.
            continue;
        }
        writtenManifests_.insert(name);
    }
}

}  // namespace lumora::browser
