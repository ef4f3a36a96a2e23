// The one pasteboard the password manager copies text through. It wraps the session's general
// pasteboard; every copy goes through `hz_writeString(VXPasteboard::general().platformPasteboard(),
// text, isSensitive)`, which leaves only that text on it and lets a sensitive text expire after
// 60 seconds. Each call site decides whether what it copies is sensitive.
//
// `general()` is made once, on first use, and lives for the process; a race on first use is safe.
// Copies are made on the main queue.
#pragma once

namespace outside::ui {
class Pasteboard;
}

class VXPasteboard {
public:
    static VXPasteboard& general();

    outside::ui::Pasteboard& platformPasteboard() const { return platformPasteboard_; }

    VXPasteboard(const VXPasteboard&) = delete;
    VXPasteboard& operator=(const VXPasteboard&) = delete;

private:
    explicit VXPasteboard(outside::ui::Pasteboard& platformPasteboard) : platformPasteboard_(platformPasteboard) {}
    outside::ui::Pasteboard& platformPasteboard_;
};
