// The host's stand-in for an extension's view during a request with interface: the view the
// request's controller embeds, pinned to its own view. The extension draws into it from its
// process: the host keeps a window slot of its own for it, whose identifier it hands to the
// extension (the raw message {"hostWindow": <identifier>} on the request's connection), and the
// extension shows its window inside. The host never takes a window the extension names.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/UI/ForeignWindow.h"

class HZExtensionRemoteViewController {
public:
    struct View {
        bool translatesAutoresizingMaskIntoConstraints = true;
    };
    // A plain empty view, made once.
    View& view() { return view_; }
    const View& view() const { return view_; }
    // Where the extension's window goes; its identifier is 0 until a view shows the slot.
    const std::shared_ptr<outside::ui::WindowSlot>& windowSlot() const { return windowSlot_; }

private:
    View view_;
    std::shared_ptr<outside::ui::WindowSlot> windowSlot_ = std::make_shared<outside::ui::WindowSlot>();
};
