// The text layout service's measure of one font: how wide a line of text is when set in it,
// glyph by glyph from the font's advances (no shaping: ligatures and kerning are not applied).
// The face is the desktop's best match for the family and weight (fontconfig); a point is a
// pixel, as in drawing contexts at scale 1.
//
// Thread-safe: measuring takes the font's own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace outside::imaging {

// Whether the desktop has a font of exactly this family (fontconfig's own comparison, which
// ignores case and spaces); unlike forFont, no substitute counts.
bool fontFamilyIsInstalled(const std::string& family);

class FontMetrics {
public:
    // None when no font file matches or it cannot be read.
    static std::shared_ptr<FontMetrics> forFont(const std::string& family, double pointSize, bool bold = false);
    ~FontMetrics();
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;

    double pointSize() const { return pointSize_; }
    // The face's vertical measures at this size, in points: the ascender above the baseline,
    // the descender below it (negative or 0) and the leading, what the face's line height adds
    // to the two.
    double ascender() const;
    double descender() const;
    double leading() const;
    // The advance of `text` (UTF-8; invalid bytes count as U+FFFD) set on one line, in points.
    double widthOfText(std::string_view text) const;

private:
    struct Face;
    FontMetrics(std::unique_ptr<Face> face, double pointSize);

    std::unique_ptr<Face> face_;
    double pointSize_;
    mutable std::mutex mutex_;  // FreeType faces are not thread-safe
};

}  // namespace outside::imaging
