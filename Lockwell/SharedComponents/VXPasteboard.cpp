/*
 * Holds one process-wide wrapper around the toolkit's general pasteboard.
 */
#include "Lockwell/SharedComponents/VXPasteboard.h"

#include "Outside/UI/Pasteboard.h"

VXPasteboard& VXPasteboard::general() {
    static VXPasteboard shared(outside::ui::Pasteboard::general());
    return shared;
}
