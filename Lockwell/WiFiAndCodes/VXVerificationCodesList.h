// The content column of the "Codes" source: one row per listed account with a verification
// code (its current code beside it), the list's selection bound to the model, a search text of
// its own kept equal to the window's search field and to the model's (which filters), a
// toolbar with one shared countdown (when every listed code runs on the same clock) and a
// button that sets up a new code in the set-up alert, and the hand-over of a migration link
// the alert's result carries to the migration flow, through a holder made empty with each list
// value.
//
// A compact window with no codes shows a loading indicator until the accounts are loaded,
// then the empty state for codes. The window's search model comes from the environment.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Outside/UI/UI.h"

class VXVerificationCodesListModel;

struct VXVerificationCodesList {
    std::shared_ptr<VXVerificationCodesListModel> model;
    std::shared_ptr<VXHandleInboundTOTPMigrationURLModel> otpauthMigrationURLModel = std::make_shared<VXHandleInboundTOTPMigrationURLModel>();

    // "Codes", or "Searching “Codes”" while a search text is set.
    static std::string navigationTitle(const std::string& searchText);
    // "Loading…" until loaded, then the count of listed codes ("%lu Verification Codes").
    static std::string navigationSubtitle(bool hasLoadedItems, std::size_t listedCount);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXVerificationCodesList&, const VXVerificationCodesList&) = default;
};
