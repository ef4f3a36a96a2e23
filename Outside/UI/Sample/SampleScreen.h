// SampleScreen: the sample's main window content: sources in a sidebar, the listed items
// with search and context menus, the selected item's details, a sheet that adds an item and
// an alert that confirms a deletion.
//
// A view value; evaluated on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/Sample/SampleLibrary.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/UI.h"

namespace outside::ui::sample {

struct SampleScreen {
    std::shared_ptr<SampleLibrary> library;
    Element body(Context& cx) const;
};

// The sample app: a library window and a settings window over one library.
std::vector<Scene> sampleScenes(std::shared_ptr<SampleLibrary> library);

// Menu commands acting on the library of the focused window.
struct SampleCommands {
    Element body(Context& cx) const;
};

}  // namespace outside::ui::sample
