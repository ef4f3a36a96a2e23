#include "Lockwell/BrowserPanels/VXAccountPickerRow.h"

using namespace outside::ui;

Element VXAccountPickerRow::body(Context&) const {
    return VStack({Text(account.effectiveTitle()).font(Font{}),
                   account.userName() ? Text(*account.userName()).foregroundStyle(Color::secondary()) : Element()},
                  2, HorizontalAlignment::leading)
        .accessibilityIdentifier("AccountPickerRow");
}
