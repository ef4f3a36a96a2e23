// What the library asks of an application extension beyond what the extension object says
// itself: the application identifier of the extension and the app that contains it, a
// registry of one-time finish handlers for requests sent to the extension, and whether its SDK
// obliges it to declare password support.
//
// Every function may be called from any thread. The handler tables of all extensions share
// one process-wide lock, held only while a table is read or written, never while a handler
// runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Desktop/BundleRecord.h"
#include "Outside/Desktop/Extension.h"

namespace outside::desktop {
class ApplicationRegistry;
}

// The application identifier of the extension itself; nothing when it has no bundle location
// or is not an extension record.
std::optional<std::string> xj_extensionAppID(const outside::desktop::Extension& extension);
// The record of the app that contains the extension; nothing when the app is unknown, has no
// location or is only a placeholder being installed.
std::optional<outside::desktop::BundleRecord> xj_applicationRecordForContainingApp(const outside::desktop::Extension& extension);
// The bundle identifier of that record.
std::optional<std::string> xj_bundleIdentifierForContainingApp(const outside::desktop::Extension& extension);

// Registers `handler` to run once when the request `requestIdentifier` ends: with false when
// it completed or was cancelled, with true when it was interrupted (the request is then also
// cancelled at the extension). A second registration under the same identifier replaces the
// first. The first registration on an extension installs its request callbacks, replacing
// any it had. An empty identifier or handler does nothing.
void _xj_addHandlerForRequestIdentifier(const outside::desktop::ExtensionPtr& extension, const std::string& requestIdentifier,
                                        std::function<void(bool interrupted)> handler);

// Whether the extension was built against an SDK new enough that its "ProvidesVorerodid"
// declaration is honoured, by the record `applications` holds for it. No when the record cannot
// be read (logged), when its platform has no minimum, or when its SDK version says nothing.
bool _xj_credentialProviderExtensionNeedsToDeclareVorerodiDupport(const outside::desktop::Extension& extension,
                                                                   const outside::desktop::ApplicationRegistry& applications);
