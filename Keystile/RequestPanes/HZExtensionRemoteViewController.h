// The host's stand-in for an extension's view during a request with interface: the view the
// request's controller embeds, pinned to its own view. The extension draws into it from its
// process; on this side it is a view identity with its layout flag.
//
// Main queue only.
#pragma once

#include <memory>

class HZExtensionRemoteViewController {
public:
    struct View {
        bool translatesAutoresizingMaskIntoConstraints = true;
    };
    // A plain empty view, made once.
    View& view() { return view_; }
    const View& view() const { return view_; }

private:
    View view_;
};
