// A font the reader may set articles in: a font family by name, the system font, or the system
// font in its serif design; the face it gives for a size, and the one serial queue the
// reader's font work runs on. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Queue.h"

// A face to set text in: a family (empty: the system font) at a point size; the system font
// can be asked for in its serif design.
struct KRTReaderFontFace {
    std::string familyName;
    bool serifDesign = false;
    double pointSize = 0;
    bool operator==(const KRTReaderFontFace&) const = default;
};

struct KRTReaderFont {
    enum Type : std::int64_t { family = 0, system = 1, systemSerif = 2 };
    std::int64_t type = system;
    std::string familyName;  // for `family`

    // "com.zantic.Panemoor.KRTReaderFont", user-initiated, made on first use.
    static const std::shared_ptr<outside::dispatch::Queue>& sharedQueue();

    // The family at that size (none when the desktop has no font of that family), the system
    // font, or the system font's serif design; none for any other type.
    std::optional<KRTReaderFontFace> fontOfSize(double size) const;
};
