// The extension registry: finds installed extensions that match a dictionary of attributes,
// once or continuously. A continuous matching session reports its first result and then every
// change of the set it matches (an election that makes an extension enter or leave an
// "elected only" match); a session whose set did not change hears nothing. Reports arrive on
// the registry's serial queue "outside.desktop.ExtensionRegistry".
//
// Matching attributes:
//   kExtensionPointKey  text   the extension point the extension serves (required)
//   kPlatformsKey       array  platform numbers the extension may be built for (optional)
//   kUserElectionKey    text   "1": only extensions the user elected to use (optional)
//
// Built over the application registry, which gives the extensions and keeps the elections.
// One object stands for one installed copy (its manifest and bundle identifier). The
// application registry gives no record for a bundle identifier that two manifests claim, so
// today each bundle identifier has one copy at most; the objects do not rely on it.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

class ApplicationRegistry;

class ExtensionRegistry : public std::enable_shared_from_this<ExtensionRegistry> {
public:
    static constexpr std::string_view kExtensionPointKey = "extensionPoint";
    static constexpr std::string_view kPlatformsKey = "platforms";
    static constexpr std::string_view kUserElectionKey = "userElection";

    using Token = std::uint64_t;
    using MatchHandler = std::function<void(std::vector<ExtensionPtr> extensions, std::optional<Error> error)>;

    static std::shared_ptr<ExtensionRegistry> make(std::shared_ptr<ApplicationRegistry> applications);
    // The process's registry, over ApplicationRegistry::shared() (made again when that changes).
    static std::shared_ptr<ExtensionRegistry> shared();
    static void setShared(std::shared_ptr<ExtensionRegistry> registry);

    const std::shared_ptr<ApplicationRegistry>& applications() const { return applications_; }

    // Starts a continuous session; its handler is called on the registry's queue until
    // endMatchingExtensions(token).
    Token beginMatchingExtensions(Value::Dictionary attributes, MatchHandler handler);
    void endMatchingExtensions(Token token);
    std::size_t activeMatchingSessionCount() const;
    // One synchronous match.
    Result<std::vector<ExtensionPtr>> findExtensions(const Value::Dictionary& attributes);
    // The installed extension with that bundle identifier, whatever its extension point and
    // election (null when none is installed or the registry is failing).
    ExtensionPtr extensionWithIdentifier(std::string_view bundleIdentifier);

    // Writes an election and reports to every session whose matched set changed.
    Status setUserElection(const Extension& extension, std::int64_t election);
    // While set, every match reports this error (and no extensions): a failing registry.
    void setFailureForTesting(std::optional<Error> error);

    explicit ExtensionRegistry(std::shared_ptr<ApplicationRegistry> applications);

private:
    struct Session {
        Value::Dictionary attributes;
        std::shared_ptr<MatchHandler> handler;
        std::optional<std::vector<std::string>> lastReported;
    };
    std::vector<ExtensionPtr> match(const Value::Dictionary& attributes);
    ExtensionPtr objectFor(const BundleRecord& record);
    void report(Token token);

    std::shared_ptr<ApplicationRegistry> applications_;
    dispatch::QueuePtr queue_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: one object per installed copy, by (manifest path, bundle identifier).
    std::map<std::pair<std::string, std::string>, ExtensionPtr> objects_;
    std::map<Token, Session> sessions_;
    Token nextToken_ = 1;
    std::optional<Error> failure_;
};

}  // namespace outside::desktop
