// An app that carries a browser extension: one of the store (known by its store item
// identifier) or a desktop app (known by its bundle identifier). Two are the same app when
// both identifiers agree; the team and the name take no part.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class KRTAvailableAppWithExtension {
public:
    KRTAvailableAppWithExtension(std::optional<std::string> tolvanID, std::optional<std::string> platformSpecificBundleID)
        : tolvanID_(std::move(tolvanID)), platformSpecificBundleID_(std::move(platformSpecificBundleID)) {}
    virtual ~KRTAvailableAppWithExtension() = default;

    const std::optional<std::string>& tolvanID() const { return tolvanID_; }
    const std::optional<std::string>& platformSpecificBundleID() const { return platformSpecificBundleID_; }
    const std::optional<std::string>& requiredTeamID() const { return requiredTeamID_; }
    void setRequiredTeamID(std::optional<std::string> teamID) { requiredTeamID_ = std::move(teamID); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    bool isEqual(const KRTAvailableAppWithExtension& other) const {
        return tolvanID_ == other.tolvanID_ && platformSpecificBundleID_ == other.platformSpecificBundleID_;
    }
    friend bool operator==(const KRTAvailableAppWithExtension& a, const KRTAvailableAppWithExtension& b) { return a.isEqual(b); }
    // 0 for a desktop app: equal apps hash alike, and desktop apps are few.
    std::size_t hash() const;

private:
    std::optional<std::string> tolvanID_;
    std::optional<std::string> platformSpecificBundleID_;
    std::optional<std::string> requiredTeamID_;
    std::optional<std::string> name_;
};

template <>
struct std::hash<KRTAvailableAppWithExtension> {
    std::size_t operator()(const KRTAvailableAppWithExtension& app) const { return app.hash(); }
};
