/*
 * Analyses icons and images pixel by pixel and builds recoloured, gray or filled copies of them.
 * Most analyses work on the decoded bitmap, either as it is or as a premultiplied buffer, and give
 * a fixed answer when there is none. Several results are kept on the image object under string
 * keys, so later calls return the first answer without looking at the pixels again. The filling
 * functions also store a transparency result on the images they make, which spares those images
 * the analysis. New images are given straight-alpha bitmaps, so premultiplied buffers are
 * converted back before they are wrapped or encoded.
 */
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "Outside/Imaging/IconService.h"
#include "Outside/Log/Log.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

namespace im = outside::imaging;

namespace {

const char kTransparencyKey[] = "lumora.transparencyAnalysisResult";
const char kGrayscaleKey[] = "lumora.isGrayscale";
const char kSolidColorKey[] = "lumora.isSolidColor";
const char kAverageLuminanceKey[] = "lumora.averageLuminance";

// Runs compute only when nothing is kept under the key. Negative and fallback results, such as
// false for an image without a bitmap, are kept too and are not computed again.
template <class T, class Compute>
T cached(im::Image& image, const char* key, Compute compute) {
    if (T* kept = image.associatedValue<T>(key)) return *kept;
    T value = compute();
    image.setAssociatedValue(key, value);
    return value;
}

// The decoded bitmap drawn at its pixel size into a premultiplied buffer; none when there is
// no bitmap to draw.
std::optional<im::Bitmap> drawnBitmap(const im::Image* image) {
    const im::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return std::nullopt;
    return im::premultiplied(*bitmap);
}

using BackgroundTest = std::function<bool(int r, int g, int b, int a)>;
using VisibleEdgeTest = std::function<bool(float luminance)>;

// The outline scan behind both backdrop decisions (see KRTShouldApplyBackingForBackdropToImage).
class OutlineScan {
public:
    // Keeps a reference to the buffer, which must outlive the scan.
    OutlineScan(const im::Bitmap& buffer, BackgroundTest isBackground, VisibleEdgeTest isVisible)
        : b_(buffer), isBackground_(std::move(isBackground)), isVisible_(std::move(isVisible)) {}

    // Measures how far the content lies from each side, first by columns and then by rows. The
    // first edge pixel that isVisible_ accepts ends the scan with false, since the image already
    // stands out from the backdrop. Distances and the stop flag accumulate in the object, so one
    // scan object serves one call.
    bool needsBacking() {
        const int W = b_.width, H = b_.height;
        // Each starts at a value no real edge reaches; top still equal to H after the columns
        // means that no content was found.
        int top = H, left = W, rightMargin = W, bottomMargin = H;
        for (int x = 0; x < W && !stop_; ++x) {
            int y = walk(x, 0, 0, 1, H);
            if (y < 0) continue;
            distances_.push_back(float(y));
            top = std::min(top, y);
            if (stop_) break;
            left = std::min(left, x);
            rightMargin = std::min(rightMargin, W - 1 - x);
            // Distances from the bottom are counted inward from the last row: with H = 32 an edge
            // at row 29 gives 2.
            int up = walk(x, H - 1, 0, -1, H);
            if (up >= 0) {
                distances_.push_back(float(H - 1 - up));
                bottomMargin = std::min(bottomMargin, H - 1 - up);
            }
        }
        if (stop_ || top == H) return false;
        // Rows are walked only inside the box the columns found. With W = 32, left = 4 and
        // rightMargin = 3 the span is 25, columns 4 to 28. The distances recorded are still
        // measured from the sides of the image, not of the box.
        for (int y = top; y < H - bottomMargin && !stop_; ++y) {
            int span = W - rightMargin - left;
            int x = walkRow(left, y, 1, span);
            if (x >= 0) distances_.push_back(float(x));
            if (stop_) break;
            x = walkRow(W - rightMargin - 1, y, -1, span);
            if (x >= 0) distances_.push_back(float(W - 1 - x));
        }
        if (stop_) return false;
        return irregularOrInset(W, H);
    }

private:
    // Walks `count` pixels of a column from (x, y) by dy; the y of the first edge, or -1.
    int walk(int x, int y, int dx, int dy, int count) {
        for (int i = 0; i < count; ++i, y += dy)
            if (isEdge(x, y, dx, dy)) return y;
        return -1;
    }
    int walkRow(int x, int y, int dx, int count) {
        for (int i = 0; i < count; ++i, x += dx)
            if (isEdge(x, y, dx, 0)) return x;
        return -1;
    }

    // Tells whether content starts at this pixel for a walk in the given direction. It also sets
    // stop_, so callers must check that flag after each walk.
    bool isEdge(int x, int y, int dx, int dy) {
        const std::uint8_t* p = b_.pixel(x, y);
        if (isBackground_(p[0], p[1], p[2], p[3])) return false;
        int nx = x + dx, ny = y + dy;
        // An anti-aliased fringe: the content proper is further in.
        if (nx >= 0 && ny >= 0 && nx < b_.width && ny < b_.height && b_.pixel(nx, ny)[3] > p[3]) return false;
        // Dividing by alpha undoes the premultiplication: gray 100 at alpha 128 counts as about
        // 199. Alpha is not zero here, because both background tests in use take any alpha below
        // 25 as background.
        float v = float((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) * 255 / p[3]);
        stop_ = isVisible_(v);
        return true;
    }

    // True when the outline is ragged or the content sits far inside the image. Without any
    // distances the mean stays 0 and the answer is false.
    bool irregularOrInset(int W, int H) const {
        float mean = 0;
        const std::size_t n = distances_.size();
        if (n == 1) mean = distances_[0];
        if (n >= 2) {
            float sum = 0;
            for (float d : distances_) sum += d;
            mean = sum / float(n);
            float squares = 0;
            for (float d : distances_) squares += (mean - d) * (mean - d);
            // The sample standard deviation, hence n - 1 and the need for two distances. Distances
            // 0, 0, 3, 3 have mean 1.5 and deviation about 1.73, which passes 1.25.
            if (std::sqrt(squares / float(n - 1)) >= 1.25f) return true;
        }
        // An even outline still counts when its mean inset is over an eighth of the average side:
        // more than 4 pixels for a 32 by 32 image.
        return mean > float(W + H) / 16;
    }

    const im::Bitmap& b_;
    BackgroundTest isBackground_;
    VisibleEdgeTest isVisible_;
    bool stop_ = false;
    std::vector<float> distances_;
};

// The tests run from cheap to costly and each relies on the ones before it: the corner test is
// reached only by images with alpha below 205 somewhere and both sides over 16 pixels.
KRTTransparencyAnalysisResult _analyzeImageTransparency(const im::Image& image) {
    const im::Bitmap* bitmap = image.decodedBitmap();
    if (!bitmap) return KRTTransparencyAnalysisResultNone;
    if (!bitmap->hasAlpha) return KRTTransparencyAnalysisResultOpaque;
    std::array<std::size_t, 256> histogram{};
    // Starts at 3 and steps by 4 to read the alpha byte of each pixel.
    for (std::size_t i = 3; i < bitmap->rgba.size(); i += 4) ++histogram[bitmap->rgba[i]];
    auto countBelow = [&](int alpha) {
        std::size_t n = 0;
        for (int a = 0; a < alpha; ++a) n += histogram[std::size_t(a)];
        return n;
    };
    if (countBelow(255) == 0) return KRTTransparencyAnalysisResultOpaque;
    // A lowest alpha of 210 ends here as mostly opaque, while a single pixel at 204 sends the
    // image on to the tests below.
    if (countBelow(205) == 0) return KRTTransparencyAnalysisResultMostlyOpaque;
    if (bitmap->width <= 16 || bitmap->height <= 16) return KRTTransparencyAnalysisResultTransparent;
    // Samples four points of a border: both ends must be less than fully opaque and the points at
    // one and two thirds fully opaque, as with a tile with rounded corners. For n = 180 the
    // samples are 0, 59, 119 and 179.
    auto borderPasses = [](int n, const std::function<int(int)>& alphaAt) {
        return alphaAt(0) != 255 && alphaAt(n - 1) != 255 && alphaAt((n - 1) / 3) == 255 && alphaAt(2 * (n - 1) / 3) == 255;
    };
    const int W = bitmap->width, H = bitmap->height;
    bool corners = borderPasses(W, [&](int i) { return bitmap->pixel(i, 0)[3]; }) &&
                   borderPasses(W, [&](int i) { return bitmap->pixel(i, H - 1)[3]; }) &&
                   borderPasses(H, [&](int i) { return bitmap->pixel(0, i)[3]; }) &&
                   borderPasses(H, [&](int i) { return bitmap->pixel(W - 1, i)[3]; });
    return corners ? KRTTransparencyAnalysisResultTransparentCorners : KRTTransparencyAnalysisResultTransparent;
}

}  // namespace

// A missing image, one without a bitmap and one with an empty side all need no backing.
static bool KRTShouldApplyBackingForBackdropToImage(const im::Image* image, const BackgroundTest& isBackground, const VisibleEdgeTest& isVisible) {
    auto buffer = drawnBitmap(image);
    if (!buffer || buffer->width == 0 || buffer->height == 0) return false;
    return OutlineScan(*buffer, isBackground, isVisible).needsBacking();
}

// Near-white pixels count as background along with nearly transparent ones. An edge darker than
// 220 is visible on a light backdrop and settles the answer as false; a pale one, say 230, lets
// the scan go on to judge the shape.
bool KRTShouldApplyBackingForLightBackdropToImage(const im::Image* image) {
    return KRTShouldApplyBackingForBackdropToImage(
        image, [](int r, int g, int b, int a) { return a < 25 || (r > 240 && g > 240 && b > 240); }, [](float v) { return v < 220; });
}

// Dark pixels are content here, not background: only low alpha is skipped. An edge brighter than
// 80 is visible on a dark backdrop and ends the scan with false.
bool KRTShouldApplyBackingForDarkBackdropToImage(const im::Image* image) {
    return KRTShouldApplyBackingForBackdropToImage(image, [](int, int, int, int a) { return a < 25; }, [](float v) { return v > 80; });
}

double KRTComputeAverageLuminance(const im::Image* image) {
    const im::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return 0;
    im::Bitmap small = im::drawScaled(*bitmap, 4, 4);
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < small.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) sum[c] += small.rgba[i + std::size_t(c)];
    // 4080 is 16 pixels times 255, which brings the result to 0...1: an all-white image sums to
    // 4080 in each component and gives 1. The alpha bytes take no part.
    return (0.2126 * sum[0] + 0.7152 * sum[1] + 0.0722 * sum[2]) / 4080;
}

double lumora_computeAverageLuminance(im::Image& image) {
    return cached<double>(image, kAverageLuminanceKey, [&] { return KRTComputeAverageLuminance(&image); });
}

KRTTransparencyAnalysisResult lumora_transparencyAnalysisResult(im::Image& image) {
    return cached<KRTTransparencyAnalysisResult>(image, kTransparencyKey, [&] { return _analyzeImageTransparency(image); });
}

// Writes under the key lumora_transparencyAnalysisResult reads, so a result set here replaces a
// kept one and prevents the analysis.
void lumora_setTransparencyAnalysisResult(im::Image& image, KRTTransparencyAnalysisResult result) { image.setAssociatedValue(kTransparencyKey, result); }

// An image without a bitmap has the result None and therefore counts as not opaque.
bool lumora_transparencyAnalysisResultIsNotOpaque(im::Image& image) {
    auto result = lumora_transparencyAnalysisResult(image);
    return result != KRTTransparencyAnalysisResultOpaque && result != KRTTransparencyAnalysisResultMostlyOpaque;
}

// A monochrome bitmap is answered at once, without touching the kept value. Otherwise less than 3%
// of the visible pixels may be coloured.
bool lumora_isGrayscale(im::Image& image) {
    const im::Bitmap* bitmap = image.decodedBitmap();
    if (bitmap && bitmap->colorModel == im::ColorModel::monochrome) return true;
    return cached<bool>(image, kGrayscaleKey, [&] {
        auto buffer = drawnBitmap(&image);
        if (!buffer) return false;
        const double pixels = double(buffer->width) * buffer->height;
        if (pixels == 0) return false;
        std::size_t visible = 0, coloured = 0;
        for (std::size_t i = 0; i < buffer->rgba.size(); i += 4) {
            const std::uint8_t* p = &buffer->rgba[i];
            if (p[3] < 25) continue;
            ++visible;
            if (std::abs(p[0] - p[1]) >= 25 || std::abs(p[1] - p[2]) >= 25 || std::abs(p[0] - p[2]) >= 25) ++coloured;
            // Stopping early cannot change the answer: visible is never more than pixels, so the
            // share of visible pixels is at least as high. In a 100 by 100 image the loop ends at
            // the 300th coloured pixel.
            if (double(coloured) / pixels >= 0.03) break;
        }
        // An image with no visible pixel is not called grayscale, and the test also avoids a
        // division by zero.
        return visible > 0 && double(coloured) / double(visible) < 0.03;
    });
}

// Compares each visible pixel with the first visible one, allowing a difference of 5 in each
// component. An image with a bitmap but no visible pixel gives true.
bool lumora_isSolidColor(im::Image& image) {
    return cached<bool>(image, kSolidColorKey, [&] {
        auto buffer = drawnBitmap(&image);
        if (!buffer) return false;
        bool haveReference = false;
        int reference[3] = {0, 0, 0};
        for (std::size_t i = 0; i < buffer->rgba.size(); i += 4) {
            const std::uint8_t* p = &buffer->rgba[i];
            int a = p[3];
            if (a < 25) continue;
            int c[3];
            // Undoes the premultiplication with rounding, so that an anti-aliased edge compares
            // equal to the solid inside: 64 at alpha 128 becomes 128.
            for (int k = 0; k < 3; ++k) c[k] = (255 * p[k] + a / 2) / a;
            if (!haveReference) {
                std::copy(c, c + 3, reference);
                haveReference = true;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                if (std::abs(c[k] - reference[k]) > 5) return false;
        }
        return true;
    });
}

double lumora_longestEdgeInPixels(const im::Image& image) {
    // The representations are walked in order; a later one takes the place of the size chosen
    // so far when its height passes the chosen width (and is no lower than the chosen height),
    // or equals the chosen width with a greater height.
    int width = 0, height = 0;
    bool chosen = false;
    for (const auto& representation : image.representations()) {
        int w = representation.pixelWidth, h = representation.pixelHeight;
        if ((h > width && h >= height) || (h == width && h > height)) {
            width = w;
            height = h;
            chosen = true;
        }
    }
    // With no representation of a positive pixel height, the image's own size stands in for
    // pixels.
    if (!chosen) return std::max(image.size().width, image.size().height);
    return std::max(width, height);
}

namespace {

const char kThemeColorKey[] = "lumora.themeColor";
const char kGrayscaleCopyKey[] = "lumora.grayscaleCopy";

// Gray from red, green and blue bytes with the luma weights of the gray conversion.
std::uint8_t gray(const std::uint8_t* p) { return static_cast<std::uint8_t>(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2])); }

// Alpha is left as it was. The monochrome model lets lumora_isGrayscale answer for the copy
// without reading its pixels.
im::Bitmap grayBitmap(const im::Bitmap& source) {
    im::Bitmap out = source;
    out.colorModel = im::ColorModel::monochrome;
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = gray(&source.rgba[i]);
    return out;
}

// A colour as 8-bit premultiplied sRGB bytes.
std::array<std::uint8_t, 4> premultipliedBytes(const KRTColor& color) {
    // A colour that cannot be converted is used with the components it has. Extended sRGB can go
    // outside 0...1, hence the clamping before the conversion to bytes.
    KRTColor srgb = lumora_sRGBColor(color).value_or(color);
    double a = std::clamp(srgb.alphaComponent(), 0.0, 1.0);
    // Scales by alpha before rounding, so no component exceeds the alpha byte: 1.0 at alpha 0.5
    // gives 128, and so does the alpha.
    auto byte = [&](double c) { return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * a * 255)); };
    return {byte(srgb.redComponent()), byte(srgb.greenComponent()), byte(srgb.blueComponent()), static_cast<std::uint8_t>(std::lround(a * 255))};
}

}  // namespace

// Null entries are skipped, and a list without images gives null. An SVG beats a bitmap image of
// any size; between two of a kind the later one must be no smaller either way and larger in at
// least one. So 64 by 16 does not replace 32 by 32, and equal sizes keep the earlier image.
im::ImagePtr lumora_largestSizedBitmapImageOrSVGFromImages(const std::vector<im::ImagePtr>& images) {
    im::ImagePtr best;
    for (const auto& image : images) {
        if (!image) continue;
        if (!best) {
            best = image;
            continue;
        }
        bool svg = lumora_isSVGImage(*image), bestSVG = lumora_isSVGImage(*best);
        im::Size s = image->size(), b = best->size();
        bool dominates = s.width >= b.width && s.height >= b.height && !(s.width == b.width && s.height == b.height);
        if ((svg && !bestSVG) || (svg == bestSVG && dominates)) best = image;
    }
    return best;
}

im::ImagePtr lumora_imageWithSize(im::Size size, bool flipped, std::function<void(im::DrawingContext&)> actions) {
    // The handler takes over the actions and goes into the image, so whatever they capture by
    // reference must stay valid for as long as the image may be drawn. Empty actions draw nothing
    // but still report success.
    auto handler = [actions = std::move(actions)](im::DrawingContext& context) {
        if (actions) actions(context);
        return true;
    };
    return std::make_shared<im::Image>(size, std::vector<im::Representation>{im::Representation::ofDrawing(std::move(handler), flipped)});
}

im::ImagePtr lumora_imageWithSize(im::Size size, std::function<void(im::DrawingContext&)> actions) {
    return lumora_imageWithSize(size, true, std::move(actions));
}

// The result is null when there is no such icon; the failure is logged, and callers have to handle
// the null.
im::ImagePtr lumora_privacyGraphicIcon() {
    auto icon = im::iconForType(im::kGraphicIconPrivacyType);
    if (!icon) {
        static const outside::log::Handle log("com.zantic.Marrowin", "Images");
        log.error("Unable to make the privacy graphic icon: the icon theme has none");
    }
    return icon;
}

// One SVG representation is enough, even beside bitmaps.
bool lumora_isSVGImage(const im::Image& image) {
    return std::any_of(image.representations().begin(), image.representations().end(),
                       [](const im::Representation& r) { return r.kind == im::Representation::Kind::svg; });
}

std::optional<outside::Data> lumora_pngData(const im::Image& image) {
    const im::Bitmap* bitmap = image.decodedBitmap();
    if (!bitmap) return std::nullopt;
    return im::encodePNG(*bitmap);
}

std::optional<outside::Data> lumora_pngDataNormalizingColorSpace(const im::Image& image) {
    auto buffer = drawnBitmap(&image);
    if (!buffer) return std::nullopt;
    // PNG stores straight alpha, so the premultiplied buffer is converted back first.
    return im::encodePNG(im::unpremultiplied(*buffer));
}

void lumora_setThemeColor(im::Image& image, std::optional<KRTColor> color) { image.setAssociatedValue(kThemeColorKey, std::move(color)); }

// No colour ever set and a stored empty colour look the same to the caller.
std::optional<KRTColor> lumora_themeColor(im::Image& image) {
    auto* color = image.associatedValue<std::optional<KRTColor>>(kThemeColorKey);
    return color ? *color : std::nullopt;
}

// Null when there is nothing to convert. Only a successful copy is kept, so a failed attempt is
// made again on the next call.
im::ImagePtr lumora_makeGrayscale(im::Image& image) {
    if (auto* kept = image.associatedValue<im::ImagePtr>(kGrayscaleCopyKey)) return *kept;
    im::ImagePtr copy;
    const auto& reps = image.representations();
    // The check for an empty list is needed because all_of is true for one, which would make a
    // copy without representations.
    bool allBitmaps = !reps.empty() && std::all_of(reps.begin(), reps.end(), [](const im::Representation& r) { return r.bitmap.has_value(); });
    if (allBitmaps) {
        std::vector<im::Representation> grays;
        // Converts each representation on its own, so the copy offers the same pixel sizes; the
        // other branch can offer just the decoded one.
        for (const auto& r : reps) grays.push_back(im::Representation::ofBitmap(grayBitmap(*r.bitmap)));
        copy = std::make_shared<im::Image>(image.size(), std::move(grays));
    } else if (const im::Bitmap* bitmap = image.decodedBitmap()) {
        copy = std::make_shared<im::Image>(image.size(), std::vector<im::Representation>{im::Representation::ofBitmap(grayBitmap(*bitmap))});
    }
    if (copy) image.setAssociatedValue(kGrayscaleCopyKey, copy);
    return copy;
}

// Combines a solid sheet of the colour, as the destination, with the image as the source. The
// result has the image's pixel dimensions but keeps its size(), so it lays out like the original.
im::ImagePtr _lumora_imageWithBackgroundColor(const im::Image& image, const KRTColor& color, im::CompositingOperation operation) {
    auto source = drawnBitmap(&image);
    if (!source) return nullptr;
    // The fill has to be premultiplied like the source buffer, or the compositing would mix two
    // kinds of values.
    auto bytes = premultipliedBytes(color);
    im::Bitmap fill{source->width, source->height, im::ColorModel::rgb, true, {}};
    for (long i = 0; i < long(fill.width) * fill.height; ++i) fill.rgba.insert(fill.rgba.end(), bytes.begin(), bytes.end());
    im::Bitmap drawn = im::unpremultiplied(im::composite(fill, *source, operation));
    return std::make_shared<im::Image>(image.size(), std::vector<im::Representation>{im::Representation::ofBitmap(std::move(drawn))});
}

// Destination-in keeps the fill in proportion to the image's alpha: the shape survives in one flat
// colour and the image's own colours are lost.
im::ImagePtr lumora_flatImageWithColor(const im::ImagePtr& image, const KRTColor& color) {
    if (!image) return nullptr;
    // Nothing here draws an SVG: such an image is handed back as it is rather than lost.
    auto flat = _lumora_imageWithBackgroundColor(*image, color, im::CompositingOperation::destinationIn);
    return flat ? flat : image;
}

// Symbol images, and calls without a colour, get the same image back rather than a copy, so the
// result may be shared with the caller.
im::ImagePtr lumora_iconFilledWithBackgroundColor(const im::ImagePtr& image, const std::optional<KRTColor>& color) {
    if (!image || !color || image->isSymbolImage()) return image;
    auto filled = _lumora_imageWithBackgroundColor(*image, *color, im::CompositingOperation::sourceOver);
    // An image without a bitmap (an SVG alone) cannot be drawn here: it stays as it is, and
    // keeps whatever transparency it has.
    if (!filled) return image;
    // Records the result up front, so the filled image is not analysed later. Any alpha other than
    // exactly 1 is recorded as mostly opaque, and lumora_transparencyAnalysisResultIsNotOpaque is
    // false for both values.
    lumora_setTransparencyAnalysisResult(*filled, color->alphaComponent() == 1 ? KRTTransparencyAnalysisResultOpaque : KRTTransparencyAnalysisResultMostlyOpaque);
    return filled;
}
