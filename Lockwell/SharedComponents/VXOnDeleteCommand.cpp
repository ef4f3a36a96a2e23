#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"

using namespace outside::ui;

Element VXOnDeleteCommand::body(Context&) const {
    if (!action) return content;
    // The key's handler takes no room and draws nothing.
    return content.background(Button("", action)
                                  .keyboardShortcut({"delete", EventModifiers::none})
                                  .frame(0, 0)
                                  .opacity(0)
                                  .accessibilityIdentifier("VXOnDeleteCommand"));
}
