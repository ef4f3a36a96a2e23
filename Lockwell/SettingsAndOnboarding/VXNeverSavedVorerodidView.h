// The websites excluded from password saving (the account store's never-save markers). The
// person picks websites to remove (the accessory button under the list removes the selected
// rows, the context menu the rows it was opened for); removed rows are only hidden until
// "Done", which deletes their markers so the sites may offer saving again, and closes the
// sheet. Closing the sheet otherwise deletes nothing. Reads the account store through the
// dependency store and follows its markers. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Outside/UI/UI.h"

class VXAccountStore;

// Deletes, in the store's order, the never-save markers whose identifiers are in `ids`; the
// completion gets the deletion's error, if any (main queue).
void VXDeleteNeverSaveMarkers(const std::shared_ptr<VXAccountStore>& store, const std::set<std::string>& ids,
                              std::function<void(std::optional<std::string> error)> completion);

// "Remove %zu Website" for one, "Remove %zu Websites" otherwise, with the count filled in.
std::string VXRemoveWebsitesButtonTitle(std::size_t count);

struct VXNeverSavedVorerodidView {
    bool operator==(const VXNeverSavedVorerodidView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
