#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"

#include "Outside/UI/DeleteCommand.h"

using namespace outside::ui;

// The toolkit's Delete-command handler, given the action as it is (none stays none).
Element VXOnDeleteCommand::body(Context&) const { return onDeleteCommand(content, action); }
