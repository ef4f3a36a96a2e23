// Login items: programs the desktop starts when the user logs in, as XDG autostart entries
// ($XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop). An application is found by its
// bundle identifier in the application registry; its executable goes into the entry's Exec
// line, quoted by the desktop-entry rules (a path with a line break or other control
// character is refused, so nothing can be smuggled into the entry).
//
// Status: 0 not registered, 1 enabled, 2 requires approval (an entry the user turned off in
// the desktop's start-up settings: "Hidden=true" or "X-GNOME-Autostart-enabled=false"),
// 3 not found (no such application). Not synchronised; call from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::desktop {

inline constexpr std::string_view kLoginItemErrorDomain = "com.zantic.outside.LoginItems";
enum class LoginItemErrorCode : std::int64_t { NotFound = 1, InvalidExecutable = 2, WriteFailed = 3, ReadFailed = 4 };

class LoginItemService {
public:
    enum Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    explicit LoginItemService(std::string bundleIdentifier);

    outside::Status registerItem();
    outside::Status unregisterItem();
    Status status() const;

    std::filesystem::path entryPath() const;

private:
    std::string bundleIdentifier_;
};

// The desktop's background items by category. Category 4 holds the login items: every autostart
// entry of $XDG_CONFIG_HOME/autostart, by the name it carries (its "Name" key, else its file's
// name without ".desktop"), allowed to run unless the user turned it off (as status() reads it),
// in file-name order. Other categories hold none here. An entry that is there but cannot be read,
// or a folder that cannot be listed, fails the query (ReadFailed).
inline constexpr int kBackgroundItemCategoryLoginItems = 4;
struct BackgroundItem {
    std::string name;
    bool isAllowedToRun = false;
};
Result<std::vector<BackgroundItem>> backgroundItemsOfCategory(int category);

}  // namespace outside::desktop
