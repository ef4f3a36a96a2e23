/*
 * Finds a font file through fontconfig, opens it with FreeType at a fixed size, and answers
 * measurements from that one open face. forFont does all the work that can fail, so an existing
 * object has a usable, sized face. FreeType keeps the last loaded glyph inside the face, which is
 * why the measuring methods share a lock.
 */
#include "Outside/Imaging/FontMetrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

namespace outside::imaging {

struct FontMetrics::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face belongs to the library, so it goes first. The null checks let a half-opened Face be
    // destroyed when forFont returns early.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// The path of the desktop's best match, or empty.
std::string matchFontFile(const std::string& family, bool bold) {
    // This loads a configuration of its own rather than the process's current one, so it must be
    // destroyed here.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string path;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // Both substitutions must come before the match: they add the configured aliases and fill in
    // the defaults that FcFontMatch relies on.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* file = nullptr;
        // The string belongs to `match`, so it is copied before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

}  // namespace

bool fontFamilyIsInstalled(const std::string& family) {
    if (family.empty()) return false;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing returns only fonts that fit the pattern, whereas FcFontMatch would offer the nearest
    // substitute.
    FcFontSet* fonts = FcFontList(config, pattern, properties);
    bool installed = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(properties);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return installed;
}

namespace {

// The next code point of UTF-8 text; U+FFFD for a malformed sequence (one byte consumed).
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // invalid lead.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + std::size_t(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits: for C3 A9 the mask is 1F, leaving 3, and the loop makes
    // (3 << 6) | 29 = E9 (hex), é.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char next = byte(i + std::size_t(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    i += std::size_t(length);
    return cp;
}

}  // namespace

FontMetrics::FontMetrics(std::unique_ptr<Face> face, double pointSize) : face_(std::move(face)), pointSize_(pointSize) {}
FontMetrics::~FontMetrics() = default;

std::shared_ptr<FontMetrics> FontMetrics::forFont(const std::string& family, double pointSize, bool bold) {
    // Written as a negation so that NaN is refused too.
    if (!(pointSize > 0 && pointSize < 10000)) return nullptr;
    std::string file = matchFontFile(family, bold);
    if (file.empty()) return nullptr;
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) return nullptr;
    if (FT_New_Face(face->library, file.c_str(), 0, &face->face) != 0) return nullptr;
    // 26.6 fixed point at 72 dots per inch: one point is one pixel.
    if (FT_Set_Char_Size(face->face, 0, FT_F26Dot6(pointSize * 64), 72, 72) != 0) return nullptr;
    // The constructor is private, which make_shared could not reach.
    return std::shared_ptr<FontMetrics>(new FontMetrics(std::move(face), pointSize));
}

double FontMetrics::ascender() const {
    std::lock_guard lock(mutex_);
    return double(face_->face->size->metrics.ascender) / 64.0;
}

double FontMetrics::descender() const {
    std::lock_guard lock(mutex_);
    return double(face_->face->size->metrics.descender) / 64.0;
}

double FontMetrics::leading() const {
    std::lock_guard lock(mutex_);
    const FT_Size_Metrics& m = face_->face->size->metrics;
    // Values are in 64ths of a pixel: height 960, ascender 704 and descender -192 leave 64, a
    // leading of 1.
    const double leading = double(m.height - (m.ascender - m.descender)) / 64.0;
    return leading > 0 ? leading : 0;
}

double FontMetrics::widthOfText(std::string_view text) const {
    std::lock_guard lock(mutex_);
    FT_Pos total = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = nextCodePoint(text, i);
        // A character the font lacks loads its missing-glyph shape and counts with that advance;
        // one that fails to load adds nothing.
        if (FT_Load_Char(face_->face, cp, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        total += face_->face->glyph->advance.x;
    }
    return double(total) / 64.0;
}

}  // namespace outside::imaging
