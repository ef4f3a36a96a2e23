#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramGenerator.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QTextBoundaryFinder>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"

// A face of the desktop's font at one size, with the library it was made in.
class KRTMonogramFont {
public:
    FT_Face face = nullptr;
    std::shared_ptr<void> library;
    ~KRTMonogramFont() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

bool monogramIsWhiteSpace(char32_t c) { return QChar::isSpace(c); }

std::u32string monogramToUTF32(const std::string& text) {
    auto ucs4 = QString::fromStdString(text).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string monogramToUTF8(const std::u32string& text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
}

std::u32string monogramTrimmed(const std::u32string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && monogramIsWhiteSpace(text[begin])) ++begin;
    while (end > begin && monogramIsWhiteSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A leading bracketed unread count ("(3) Inbox", "［12］ News") is dropped; a bracketed word stays.
std::u32string monogramWithoutBracketedNumber(const std::u32string& title) {
    static constexpr std::array<char32_t, 5> opening{U'(', U'\uFF08', U'\u2768', U'\u276A', U'['};
    static constexpr std::array<char32_t, 5> closing{U')', U'\uFF09', U'\u2769', U'\u276B', U']'};
    if (title.size() < 2 || std::find(opening.begin(), opening.end(), title[0]) == opening.end()) return title;
    for (std::size_t i = 1; i < title.size(); ++i) {
        char32_t c = title[i];
        if (std::find(closing.begin(), closing.end(), c) != closing.end()) return monogramTrimmed(title.substr(i + 1));
        bool last = i + 1 == title.size();
        if ((QChar::isDigit(c) || monogramIsWhiteSpace(c)) && !last) continue;
        return title;
    }
    return title;
}

// The article prefixes, each a whole word and its space, compared in lower case: the localised
// list ("the ,a ,an " in English, entries separated by commas) and the English ones. Built once.
const std::set<QString>& monogramArticlePrefixes() {
    static const std::set<QString> prefixes = [] {
        std::set<QString> result{QStringLiteral("the "), QStringLiteral("a "), QStringLiteral("an ")};
        const auto localized = QString::fromStdString(KRTLookUpLocalizedString("the ,a ,an "));
        for (const auto& entry : localized.split(QLatin1Char(','), Qt::SkipEmptyParts)) result.insert(entry.toLower());
        return result;
    }();
    return prefixes;
}

std::u32string monogramWithoutArticle(const std::u32string& title) {
    auto space = title.find(U' ');
    if (space == std::u32string::npos) return title;
    auto firstWord = QString::fromUcs4(title.data(), qsizetype(space + 1)).toLower();
    if (monogramArticlePrefixes().count(firstWord)) return monogramTrimmed(title.substr(space + 1));
    return title;
}

// The monogram letters of a string: its first letter or digit (the whole grapheme, upper-cased),
// else its first grapheme when that is a symbol such as an emoji; "" for none.
std::string monogramLettersOfString(const std::string& text) {
    QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    QString firstSymbol;
    while (start < string.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0) next = string.size();
        QString grapheme = string.mid(start, next - start);
        char32_t first = grapheme.toUcs4().value(0);
        if (QChar::isLetterOrNumber(first)) return grapheme.toUpper().toStdString();
        if (firstSymbol.isEmpty() && !QChar::isSpace(first) && !QChar::isPunct(first) && first >= 0x2000) firstSymbol = grapheme;
        start = next;
    }
    return firstSymbol.toStdString();
}

bool monogramIsSingleEmoji(const std::string& text) {
    auto s = monogramToUTF32(text);
    return !s.empty() && s[0] >= 0x1F000 && !QChar::isLetterOrNumber(s[0]);
}

// A shadow of `path` (already placed) with the given blur radius in points: the path filled in
// the shadow's colour on a layer of its own, then blurred by a Gaussian whose standard
// deviation is half the radius, as shadows are blurred.
QImage monogramBlurredShadow(const QPainterPath& path, QSize pixels, double scale, QColor color, double blurRadius) {
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        painter.fillPath(path, color);
    }
    const double sigma = blurRadius * scale * 0.5;
    const int reach = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) sum += kernel[std::size_t(i + reach)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (auto& k : kernel) k /= sum;
    const int w = layer.width(), h = layer.height();
    auto pass = [&](const QImage& from, bool horizontal) {
        QImage to(from.size(), from.format());
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double c[4] = {0, 0, 0, 0};
                for (int i = -reach; i <= reach; ++i) {
                    int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    QRgb v = reinterpret_cast<const QRgb*>(from.constScanLine(sy))[sx];
                    double k = kernel[std::size_t(i + reach)];
                    c[0] += k * qAlpha(v), c[1] += k * qRed(v), c[2] += k * qGreen(v), c[3] += k * qBlue(v);
                }
                auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
                out[x] = qRgba(channel(c[1]), channel(c[2]), channel(c[3]), channel(c[0]));
            }
        }
        return to;
    };
    return pass(pass(layer, true), false);
}

// --- Glyph outlines ---

// The FreeType library of a thread, kept alive by the fonts made with it.
struct MonogramFontLibrary {
    FT_Library library = nullptr;
    MonogramFontLibrary() { FT_Init_FreeType(&library); }
    ~MonogramFontLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

const std::shared_ptr<MonogramFontLibrary>& monogramThreadLibrary() {
    thread_local const std::shared_ptr<MonogramFontLibrary> library = std::make_shared<MonogramFontLibrary>();
    return library;
}

// The current thread's dictionary of the generator: the last font made, under its key.
constexpr const char* kMonogramLastUsedFontKey = "KRTTemplateIconMonogramGenerator_lastUsedFont";
std::map<std::string, KRTCachedFont>& monogramThreadDictionary() {
    thread_local std::map<std::string, KRTCachedFont> dictionary;
    return dictionary;
}

// The desktop's sans-serif face for the weight (the rounded design asks for a rounded family
// first, and takes the plain face where there is none).
// The pattern of the desktop's sans-serif outline font of the weight and design, substituted
// as fontconfig would for a match. The caller destroys it.
FcPattern* monogramFontPattern(FcConfig* config, KRTFontWeight weight, KRTFontDesign design) {
    int fcWeight = weight == KRTFontWeight::Light ? FC_WEIGHT_LIGHT : weight == KRTFontWeight::Medium ? FC_WEIGHT_MEDIUM : FC_WEIGHT_REGULAR;
    FcPattern* pattern = FcPatternCreate();
    if (design == KRTFontDesign::Rounded) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Rounded"));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::string monogramMatchFontFile(KRTFontWeight weight, KRTFontDesign design) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pattern = monogramFontPattern(config, weight, design);
    FcResult result = FcResultNoMatch;
    std::string file;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return file;
}

// The match is looked up once per weight and design for the process.
std::string monogramFontFile(KRTFontWeight weight, KRTFontDesign design) {
    static std::mutex lock;
    static std::map<std::pair<KRTFontWeight, KRTFontDesign>, std::string> files;
    std::lock_guard guard(lock);
    auto key = std::make_pair(weight, design);
    auto it = files.find(key);
    if (it == files.end()) it = files.emplace(key, monogramMatchFontFile(weight, design)).first;
    return it->second;
}

struct MonogramOutlineSink {
    QPainterPath* path;
    double x;
    double baseline;
    QPointF map(const FT_Vector* v) const { return {x + v->x / 64.0, baseline - v->y / 64.0}; }
};

int monogramMoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<MonogramOutlineSink*>(user);
    s->path->closeSubpath();
    s->path->moveTo(s->map(to));
    return 0;
}
int monogramLineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<MonogramOutlineSink*>(user);
    s->path->lineTo(s->map(to));
    return 0;
}
int monogramConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<MonogramOutlineSink*>(user);
    s->path->quadTo(s->map(control), s->map(to));
    return 0;
}
int monogramCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<MonogramOutlineSink*>(user);
    s->path->cubicTo(s->map(c1), s->map(c2), s->map(to));
    return 0;
}

// The outline of `text` set on one line from x = 0 at the baseline, and its advance.
QPainterPath monogramTextPath(FT_Face face, const std::u32string& text, double& advance) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    FT_Outline_Funcs funcs{monogramMoveTo, monogramLineTo, monogramConicTo, monogramCubicTo, 0, 0};
    double x = 0;
    for (char32_t c : text) {
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            MonogramOutlineSink sink{&path, x, 0};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
            path.closeSubpath();
        }
        x += face->glyph->advance.x / 64.0;
    }
    advance = x;
    return path;
}

double monogramCapHeight(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
        return double(os2->sCapHeight) * face->size->metrics.y_scale / 65536.0 / 64.0;
    }
    // No recorded cap height: measure the letter H.
    if (FT_Load_Char(face, U'H', FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) return face->glyph->metrics.height / 64.0;
    return face->size->metrics.ascender / 64.0 * 0.7;
}

QColor monogramQColor(const KRTColor& color) {
    auto srgb = lumora_sRGBColor(color).value_or(color);
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp(srgb.redComponent())), float(clamp(srgb.greenComponent())), float(clamp(srgb.blueComponent())), float(clamp(srgb.alphaComponent())));
}

// The bitmaps of the monograms drawn last, by everything their drawing depends on: a list of
// accounts draws the same few monograms again at every row it shows. Shared by every thread
// (the cache's queues run on any of them) and bounded by the bytes of its pixels, the least
// recently asked for going first. Each call still gets an image of its own: images carry values
// of their callers' queues.
class DrawnMonograms {
public:
    using Key = std::tuple<std::string, double, double, double, KRTFontWeight, KRTFontDesign, std::array<double, 5>, std::array<double, 5>,
                           double>;
    static DrawnMonograms& shared() {
        static auto* drawn = new DrawnMonograms;  // lives until the process ends
        return *drawn;
    }
    std::optional<outside::imaging::Bitmap> find(const Key& key) {
        std::lock_guard lock(mutex_);
        auto kept = entries_.find(key);
        if (kept == entries_.end()) return std::nullopt;
        kept->second.lastUse = ++uses_;
        return kept->second.bitmap;
    }
    void keep(Key key, const outside::imaging::Bitmap& bitmap) {
        const std::size_t size = bitmap.rgba.size();
        if (size > kBytesKept) return;
        std::lock_guard lock(mutex_);
        if (entries_.contains(key)) return;
        while (bytes_ + size > kBytesKept) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            bytes_ -= oldest->second.bitmap.rgba.size();
            entries_.erase(oldest);
        }
        bytes_ += size;
        entries_.emplace(std::move(key), Entry{bitmap, ++uses_});
    }

private:
    static constexpr std::size_t kBytesKept = 4 << 20;
    struct Entry {
        outside::imaging::Bitmap bitmap;
        std::uint64_t lastUse = 0;
    };
    std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t uses_ = 0;
};

std::array<double, 5> monogramColorKey(const KRTColor& color) {
    return {double(color.space), color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent()};
}

}  // namespace

// The text engine's characters whose glyphs exceed the interface font's line: fontconfig's
// fallback list for the interface font (regular sans-serif), each font kept only for what it
// adds; the characters a font adds go in the set when its line (height per em) is taller than
// the interface font's, the first of the list. Built once per process.
// fontconfig's character sets hold their pages by offsets, which the leak checker cannot follow,
// so the set kept is a list of ranges of our own.
const KRTTemplateIconMonogramGenerator::CharacterRanges& KRTTemplateIconMonogramGenerator::_excessiveLineHeightCharacterSet() {
    static const CharacterRanges* const set = [] {
        FcCharSet* tall = FcCharSetCreate();
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) {
            FcCharSetDestroy(tall);
            return new CharacterRanges();
        }
        FcPattern* pattern = monogramFontPattern(config, KRTFontWeight::Regular, KRTFontDesign::Default);
        FcResult result = FcResultNoMatch;
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        if (FcFontSet* fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result); fonts && library) {
            FcCharSet* covered = FcCharSetCreate();
            double interfaceLine = -1;
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* file = nullptr;
                FcCharSet* characters = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file ||
                    FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch || !characters)
                    continue;
                int index = 0;
                FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
                FT_Face face = nullptr;
                if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) continue;
                const double line = face->units_per_EM ? double(face->height) / face->units_per_EM : 0;
                FT_Done_Face(face);
                if (interfaceLine < 0) {
                    interfaceLine = line;
                } else if (line > interfaceLine) {
                    if (FcCharSet* added = FcCharSetSubtract(characters, covered)) {
                        FcCharSetMerge(tall, added, nullptr);
                        FcCharSetDestroy(added);
                    }
                }
                FcCharSetMerge(covered, characters, nullptr);
            }
            FcCharSetDestroy(covered);
            FcFontSetDestroy(fonts);
        }
        if (library) FT_Done_FreeType(library);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
        auto* ranges = new CharacterRanges();
        FcChar32 map[FC_CHARSET_MAP_SIZE];
        FcChar32 next = 0;
        for (FcChar32 page = FcCharSetFirstPage(tall, map, &next); page != FC_CHARSET_DONE;
             page = FcCharSetNextPage(tall, map, &next)) {
            for (FcChar32 bit = 0; bit < FC_CHARSET_MAP_SIZE * 32; ++bit) {
                if (!(map[bit / 32] & (FcChar32(1) << (bit % 32)))) continue;
                const char32_t c = char32_t(page + bit);
                if (!ranges->empty() && ranges->back().second + 1 == c) ranges->back().second = c;
                else ranges->emplace_back(c, c);
            }
        }
        FcCharSetDestroy(tall);
        return ranges;
    }();
    return *set;
}

bool KRTTemplateIconMonogramGenerator::containsExcessiveLineHeightCharacter(const std::string& text) {
    const CharacterRanges& tall = _excessiveLineHeightCharacterSet();
    for (char32_t c : monogramToUTF32(text)) {
        auto after = std::upper_bound(tall.begin(), tall.end(), c, [](char32_t value, const auto& range) { return value < range.first; });
        if (after != tall.begin() && std::prev(after)->second >= c) return true;
    }
    return false;
}

KRTCachedFont KRTTemplateIconMonogramGenerator::systemFontWithSizeWeightAndDesign(double size, KRTFontWeight weight,
                                                                                  KRTFontDesign design) {
    KRTCachedFont cached{nullptr, size, std::int64_t(weight), std::int64_t(design)};
    auto file = monogramFontFile(weight, design);
    const auto& library = monogramThreadLibrary();
    FT_Face face = nullptr;
    if (file.empty() || !library->library || FT_New_Face(library->library, file.c_str(), 0, &face) != 0) return cached;
    cached.font = std::make_shared<KRTMonogramFont>();
    cached.font->face = face;
    cached.font->library = library;
    // Sizes in 26.6 fixed point at 72 dots per inch: one unit is one pixel of the drawing.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
    return cached;
}

std::string KRTTemplateIconMonogramGenerator::monogramStringForURL(const std::optional<outside::URL>& url) {
    if (!url || !url->host() || url->host()->empty()) return "";
    std::string host = *url->host();
    if (auto domain = outside::highLevelDomain(host)) host = *domain;
    // The letters come from the host as the user sees it: an internationalised domain in its
    // Unicode form, not the "xn--" form that the URL carries (kept where the address field keeps
    // it, for a look-alike name).
    if (auto shown = panemoor::addressFieldHost("http://" + host)) host = shown->displayHost;
    return monogramLettersOfString(host);
}

std::string KRTTemplateIconMonogramGenerator::monogramStringForTitle(const std::optional<std::string>& title,
                                                                     const std::optional<outside::URL>& url,
                                                                     bool shouldRemoveGrammaticalArticles) {
    std::u32string prepared = monogramWithoutBracketedNumber(monogramTrimmed(monogramToUTF32(title.value_or(""))));
    if (shouldRemoveGrammaticalArticles) prepared = monogramWithoutArticle(prepared);
    return _monogramStringForPreparedTitle(monogramToUTF8(prepared), url);
}

std::string KRTTemplateIconMonogramGenerator::_monogramStringForPreparedTitle(const std::string& preparedTitle,
                                                                              const std::optional<outside::URL>& url) {
    std::string letters = monogramLettersOfString(preparedTitle);
    return letters.empty() ? monogramStringForURL(url) : letters;
}

outside::imaging::ImagePtr KRTTemplateIconMonogramGenerator::monogramWithTitle(const std::optional<std::string>& title,
                                                                               const std::optional<outside::URL>& url,
                                                                               const KRTTemplateIconMonogramConfiguration& c,
                                                                               bool shouldRemoveGrammaticalArticles) {
    return monogramWithTitle(title, url, c.iconSize, c.fontSize, c.fontWeight, c.fontDesign, c.baselineOffset, c.backgroundColor,
                             c.foregroundColor, c.cornerRadius, shouldRemoveGrammaticalArticles);
}

outside::imaging::ImagePtr KRTTemplateIconMonogramGenerator::monogramWithTitle(const std::optional<std::string>& title,
                                                                               const std::optional<outside::URL>& url,
                                                                               std::optional<KRTColor> backgroundColor) {
    return monogramWithTitle(title, url, *KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(backgroundColor));
}

outside::imaging::ImagePtr KRTTemplateIconMonogramGenerator::monogramWithTitle(
    const std::optional<std::string>& title, const std::optional<outside::URL>& url, outside::imaging::Size size, double fontSize,
    KRTFontWeight fontWeight, KRTFontDesign fontDesign, double /*baselineOffset: carried, not drawn*/,
    std::optional<KRTColor> backgroundColor, std::optional<KRTColor> foregroundColor, double cornerRadius,
    bool shouldRemoveGrammaticalArticles) {
    std::string monogram = monogramStringForTitle(title, url, shouldRemoveGrammaticalArticles);
    if (monogram.empty() || size.width <= 0 || size.height <= 0) return nullptr;
    KRTColor background = backgroundColor.value_or(KRTColor::sRGB(0.3, 0.3, 0.3));
    KRTColor foreground = foregroundColor.value_or(KRTColor::sRGB(1, 1, 1));
    DrawnMonograms::Key key{monogram,   size.width, size.height, fontSize, fontWeight, fontDesign, monogramColorKey(background),
                            monogramColorKey(foreground), cornerRadius};
    if (auto kept = DrawnMonograms::shared().find(key)) return outside::imaging::Image::withBitmap(std::move(*kept), size);
    constexpr double scale = 2.0;
    int pixelWidth = int(std::ceil(size.width * scale));
    int pixelHeight = int(std::ceil(size.height * scale));
    QImage canvas(pixelWidth, pixelHeight, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, size.width, size.height), cornerRadius, cornerRadius);
        painter.fillPath(square, monogramQColor(background));

        auto& dictionary = monogramThreadDictionary();
        auto last = dictionary.find(kMonogramLastUsedFontKey);
        if (last == dictionary.end() || last->second.size != fontSize || last->second.fontWeight != std::int64_t(fontWeight) ||
            last->second.fontDesign != std::int64_t(fontDesign)) {
            last = dictionary.insert_or_assign(kMonogramLastUsedFontKey, systemFontWithSizeWeightAndDesign(fontSize, fontWeight, fontDesign))
                       .first;
        }
        std::shared_ptr<KRTMonogramFont> font = last->second.font;
        if (containsExcessiveLineHeightCharacter(monogram)) font = systemFontWithSizeWeightAndDesign(fontSize / 1.2, fontWeight, fontDesign).font;
        if (font && font->face) {
            double advance = 0;
            QPainterPath text = monogramTextPath(font->face, monogramToUTF32(monogram), advance);
            // Capital letters sit centred: their cap height is split evenly above and below.
            double capHeight = monogramCapHeight(font->face);
            double baseline = capHeight + (size.height - capHeight) * 0.5;
            QPointF origin((size.width - advance) * 0.5, baseline);
            if (monogramIsSingleEmoji(monogram)) {
                // A shadow of blur radius 1 at offset (1, 1), in the platform's shadow colour (black, a third opaque).
                QImage shadow = monogramBlurredShadow(text.translated(origin + QPointF(1, 1)), canvas.size(), scale, QColor(0, 0, 0, 85), 1);
                painter.save();
                painter.resetTransform();
                painter.drawImage(0, 0, shadow);
                painter.restore();
            }
            painter.fillPath(text.translated(origin), monogramQColor(foreground));
        }
    }
    QImage straight = canvas.convertToFormat(QImage::Format_RGBA8888);
    outside::imaging::Bitmap bitmap;
    bitmap.width = pixelWidth;
    bitmap.height = pixelHeight;
    bitmap.rgba.resize(std::size_t(pixelWidth) * std::size_t(pixelHeight) * 4);
    for (int y = 0; y < pixelHeight; ++y) {
        std::memcpy(bitmap.rgba.data() + std::size_t(y) * std::size_t(pixelWidth) * 4, straight.constScanLine(y),
                    std::size_t(pixelWidth) * 4);
    }
    DrawnMonograms::shared().keep(std::move(key), bitmap);
    return outside::imaging::Image::withBitmap(std::move(bitmap), size);
}
