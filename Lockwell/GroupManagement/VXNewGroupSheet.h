// The sheet in which an account being shared moves into a new shared group: shown while
// `accountMovingToNewGroup` holds an account, its content is the new-group flow set up to move
// exactly that account into a general (never the family) group, from its introduction. The
// presentation callback, when given, hears true each time the content is built and false when
// the sheet closes; closing also empties `accountMovingToNewGroup`.
//
// Main queue.
#pragma once

#include <functional>
#include <optional>

#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

VXNewGroupFlow newGroupSheetContent(const VXAccount& account, const std::function<void(bool)>& presentation = {});

// `content` presenting that sheet.
outside::ui::Element newGroupSheet(outside::ui::Element content, outside::ui::Binding<std::optional<VXAccount>> accountMovingToNewGroup,
                                   std::function<void(bool)> presentation = {});
