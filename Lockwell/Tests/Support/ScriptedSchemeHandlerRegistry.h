// A scheme handler registry whose answers a test scripts, scheme by scheme; setting a default
// records the call and, unless the scheme is told to fail, makes it the answer. Completions
// come on the queue given, as the desktop's do.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Outside/Desktop/URLSchemeHandlerRegistry.h"

namespace lockwell::testing {

using outside::desktop::DirectoryRelationship;
using outside::desktop::SchemeHandlerApplication;

inline SchemeHandlerApplication app(const std::string& id, const std::string& name, const std::string& directory = "/home/u/.local/share/applications") {
    return {id, name, directory + "/" + id + ".desktop"};
}
inline const SchemeHandlerApplication kSystemSettings = app("com.zantic.systempreferences", "System Settings", "/usr/share/applications");
inline const SchemeHandlerApplication kStraySystemSettings = app("com.zantic.systempreferences", "System Settings", "/home/u/Downloads");

// What the desktop answers, scheme by scheme; setting a default records the call and, unless
// told to fail, makes it the answer.
class ScriptedRegistry : public outside::desktop::URLSchemeHandlerRegistry {
public:
    ScriptedRegistry() : URLSchemeHandlerRegistry(nullptr) {}

    outside::Result<std::vector<SchemeHandlerApplication>> claimingApplications(std::string_view scheme) const override {
        auto found = claims.find(std::string(scheme));
        if (found == claims.end()) return outside::Error("test", 1);
        return found->second;
    }
    outside::Result<SchemeHandlerApplication> defaultApplication(std::string_view scheme) const override {
        auto found = defaults.find(std::string(scheme));
        if (found == defaults.end()) return outside::Error("test", 2);
        return found->second;
    }
    void setDefaultApplication(std::string_view scheme, std::string bundleIdentifier, std::function<void(outside::Status)> completion,
                               outside::dispatch::QueuePtr queue) const override {
        auto* self = const_cast<ScriptedRegistry*>(this);
        self->changes.push_back(std::string(scheme) + "=" + bundleIdentifier);
        const bool fails = failing.contains(std::string(scheme));
        if (!fails) self->defaults[std::string(scheme)] = claimed(bundleIdentifier);
        queue->async([completion, fails] { completion(fails ? outside::Status(outside::Error("test", 3)) : outside::Status()); });
    }
    outside::Result<DirectoryRelationship> relationshipToSystemApplicationsDirectory(const std::filesystem::path& location) const override {
        return location.parent_path() == "/usr/share/applications" ? DirectoryRelationship::contains : DirectoryRelationship::other;
    }

    // The record of a claiming application with this identifier (a bare one when none claims).
    SchemeHandlerApplication claimed(const std::string& bundleIdentifier) const {
        for (const auto& [scheme, applications] : claims) {
            for (const auto& application : applications) {
                if (application.bundleIdentifier == bundleIdentifier) return application;
            }
        }
        return app(bundleIdentifier, bundleIdentifier);
    }

    std::map<std::string, std::vector<SchemeHandlerApplication>> claims;
    std::map<std::string, SchemeHandlerApplication> defaults;
    std::set<std::string> failing;
    std::vector<std::string> changes;
};

}  // namespace lockwell::testing
