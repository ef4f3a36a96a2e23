// What a view that shows one account's details needs to know about where it stands, handed
// down the view tree: the list the account was opened from, whether editing is allowed at
// all, whether the details are in a sheet or embedded in a window, and the universal AutoFill
// panel's text-to-insert handler (present only inside that panel).
//
// Environment keys and plain values; read and written during view evaluation on the main queue.
#pragma once

#include <functional>
#include <string>

#include "Lockwell/MultiSelection/VXAccountDetailsContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/Environment.h"

enum class VXAccountDetailsPresentationStyle { sheet, detail };

using VXAccountDetailsUniversalAutoFillTextToInsertHandler = std::function<void(const std::string& text, KRTSavedAccountPtr account)>;

inline const outside::ui::EnvironmentKey<VXAccountDetailsContext> VXAccountDetailsContextEnvironmentKey{"accountDetailsContext",
                                                                                                          VXAccountDetailsContext::standard()};
inline const outside::ui::EnvironmentKey<bool> VXAccountDetailsEditingDisabledEnvironmentKey{"accountDetailsEditingDisabled", false};
inline const outside::ui::EnvironmentKey<VXAccountDetailsPresentationStyle> VXAccountDetailsPresentationStyleEnvironmentKey{
    "accountDetailsPresentationStyle", VXAccountDetailsPresentationStyle::sheet};
// Asks labelled rows to show their value without the label.
inline const outside::ui::EnvironmentKey<bool> VXLabeledContentShowsValueOnly{"labeledContentShowsValueOnly", false};
inline const outside::ui::EnvironmentKey<VXAccountDetailsUniversalAutoFillTextToInsertHandler>
    VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey{"accountDetailsUniversalAutoFillTextToInsertHandler", {}};
