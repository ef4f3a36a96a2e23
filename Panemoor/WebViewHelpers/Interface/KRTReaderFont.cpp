/*
 * Resolves a reader font to a face and supplies the shared serial queue for font work.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTReaderFont.h"

#include "Outside/Imaging/FontMetrics.h"

const std::shared_ptr<outside::dispatch::Queue>& KRTReaderFont::sharedQueue() {
    static const auto queue = outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.KRTReaderFont", outside::dispatch::QoS::UserInitiated);
    return queue;
}

std::optional<KRTReaderFontFace> KRTReaderFont::fontOfSize(double size) const {
    // The type is a plain integer, so unlisted values can arrive and yield no face. Only a named
    // family depends on what is installed.
    switch (type) {
    case family:
        if (!outside::imaging::fontFamilyIsInstalled(familyName)) return std::nullopt;
        return KRTReaderFontFace{familyName, false, size};
    case system: return KRTReaderFontFace{"", false, size};
    case systemSerif: return KRTReaderFontFace{"", true, size};
    default: return std::nullopt;
    }
}
