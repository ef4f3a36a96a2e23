// The websites excluded from password saving (the account store's never-save markers). The
// person picks websites to remove (the accessory button under the list removes the selected
// rows, the context menu the rows it was opened for, Delete the rows it is given); removed
// rows are only hidden until "Done", which deletes their markers
// (VXAccountStore::deleteNeverSaveMarkers) so the sites may offer saving again, and closes
// the sheet. Closing the sheet otherwise deletes nothing. Reads the account store through the
// dependency store and follows its markers. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Outside/UI/UI.h"


// "Remove %zu Website" for one, "Remove %zu Websites" otherwise, with the count filled in.
std::string VXRemoveWebsitesButtonTitle(std::size_t count);

struct VXNeverSavedVorerodidView {
    bool operator==(const VXNeverSavedVorerodidView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
