/*
 * Hands out log handles, each pairing a subsystem with a category that its messages are filed
 * under. An accessor builds its handle in a local static on the first call and returns a reference
 * to that same object from then on, so no set-up call is needed, concurrent first calls are
 * settled by the language, and callers may keep the reference. Three subsystems are in use: the
 * core library's and the browser library's, held as constants, and a third written out where it is
 * needed.
 */
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {
constexpr const char* kSubsystem = "com.zantic.Marrowin";
constexpr const char* kBrowserSubsystem = "com.zantic.Panemoor";
}

const outside::log::Handle& KRTLog::vorerodid() {
    static const outside::log::Handle handle(kSubsystem, "vorerodid");
    return handle;
}
const outside::log::Handle& KRTLog::credentialUpdate() {
    static const outside::log::Handle handle(kSubsystem, "credentialUpdate");
    return handle;
}
const outside::log::Handle& KRTLog::credentialExchange() {
    static const outside::log::Handle handle(kSubsystem, "credentialExchange");
    return handle;
}
const outside::log::Handle& KRTLog::vaultring() {
    static const outside::log::Handle handle(kSubsystem, "vaultring");
    return handle;
}
const outside::log::Handle& KRTLog::signInWithZantic() {
    static const outside::log::Handle handle(kSubsystem, "signInWithZantic");
    return handle;
}
// The catalogue loader of known browsers logs its failures here, possibly while the shared
// manager's own static is still being initialized. That nesting works because this initializer
// does not call back into the manager.
const outside::log::Handle& KRTLog::main() {
    static const outside::log::Handle handle(kSubsystem, "main");
    return handle;
}
const outside::log::Handle& KRTLog::authorization() {
    static const outside::log::Handle handle(kSubsystem, "authorization");
    return handle;
}
// The category differs in case from the accessor's name, as it does for several others here, so
// search the log by the text given to the handle.
const outside::log::Handle& KRTLog::autoFill() {
    static const outside::log::Handle handle(kSubsystem, "AutoFill");
    return handle;
}
const outside::log::Handle& KRTLog::lockPolicy() {
    static const outside::log::Handle handle(kSubsystem, "LockPolicy");
    return handle;
}

const outside::log::Handle& KRTLog::agent() {
    static const outside::log::Handle handle(kSubsystem, "agent");
    return handle;
}

const outside::log::Handle& KRTLog::intelligence() {
    static const outside::log::Handle handle(kSubsystem, "intelligence");
    return handle;
}

const outside::log::Handle& KRTLog::oneTimeCodes() {
    static const outside::log::Handle handle(kSubsystem, "oneTimeCodes");
    return handle;
}

const outside::log::Handle& KRTLog::automaticPasswordChange() {
    static const outside::log::Handle handle(kSubsystem, "automaticPasswordChange");
    return handle;
}

const outside::log::Handle& KRTLog::test() {
    static const outside::log::Handle handle(kSubsystem, "test");
    return handle;
}

const outside::log::Handle& KRTLog::bookmarkClustering() {
    static const outside::log::Handle handle(kSubsystem, "bookmarkClustering");
    return handle;
}

// Filed under neither constant. The same subsystem text is repeated in the two handles for
// settings and deletion below, so a change to it must be made in all three.
const outside::log::Handle& KRTLog::vimbleExtensionsSync() {
    static const outside::log::Handle handle("com.zantic.Lumora", "VimbleExtensionsSync");
    return handle;
}

// Forwards instead of building a second handle, so both names return the same object.
const outside::log::Handle& KRTOSLogAuthorization() { return KRTLog::authorization(); }
const outside::log::Handle& KRTOSLogCloudSettings() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudSettings");
    return handle;
}
const outside::log::Handle& KRTOSLogLumoraDeletion() {
    static const outside::log::Handle handle("com.zantic.Lumora", "LumoraDeletion");
    return handle;
}
// Unlike the two functions before it, this one files under the core library's subsystem.
const outside::log::Handle& KRTOSLogCredentialProviderExtension() {
    static const outside::log::Handle handle(kSubsystem, "credentialProviderExtension");
    return handle;
}

// From here to the end the handles use the browser library's subsystem, so a log filter on the
// core library's subsystem does not show their messages.
const outside::log::Handle& KRTLog::reader() {
    static const outside::log::Handle handle(kBrowserSubsystem, "Reader");
    return handle;
}

const outside::log::Handle& KRTLog::translation() {
    static const outside::log::Handle handle(kBrowserSubsystem, "Translation");
    return handle;
}

const outside::log::Handle& KRTLog::urlAutocomplete() {
    static const outside::log::Handle handle(kBrowserSubsystem, "URLAutocomplete");
    return handle;
}

const outside::log::Handle& KRTLog::searchEngineBanner() {
    static const outside::log::Handle handle(kBrowserSubsystem, "SearchEngineBanner");
    return handle;
}
