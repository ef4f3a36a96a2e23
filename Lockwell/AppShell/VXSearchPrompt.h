// The prompt of a main window's search field for what its content column shows: the list of a
// kind of item names that kind, a group's list names the group, and anything else keeps the
// field's default prompt (none). A group the groups store does not know has no name to show.
//
// Pure; reads the groups store's current groups, so call it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AppShell/VXAppRootNavigationModel.h"

class VXGroupsStore;

std::optional<std::string> searchPrompt(const VXAppRootNavigationModel::Content& content, const std::shared_ptr<VXGroupsStore>& groups);
