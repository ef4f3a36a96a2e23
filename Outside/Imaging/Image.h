// A decoded image as the toolkit hands it around: a size in points and one or more
// representations, each a bitmap with a pixel size or a vector (SVG) drawing. Callers may keep
// values on an image (associated values) so that analyses run once per image object.
//
// Images are shared by pointer and never change their pixels after creation. Associated values
// are not synchronised: an image whose values are set must stay on one queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/AssociatedValues.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"

namespace outside::imaging {

enum class ColorModel : std::uint8_t { rgb, monochrome };

// 8-bit red, green, blue, alpha per pixel, straight (not premultiplied) alpha, rows from the top
// with no padding. A monochrome bitmap keeps equal red, green and blue.
struct Bitmap {
    int width = 0;
    int height = 0;
    ColorModel colorModel = ColorModel::rgb;
    bool hasAlpha = true;
    std::vector<std::uint8_t> rgba;

    // A bitmap of one colour; with all alphas 255 and no alpha channel when `hasAlpha` is false.
    static Bitmap filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
    bool valid() const { return width >= 0 && height >= 0 && rgba.size() == std::size_t(width) * std::size_t(height) * 4; }
    std::uint8_t* pixel(int x, int y) { return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    const std::uint8_t* pixel(int x, int y) const { return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    bool operator==(const Bitmap&) const = default;
};

class DrawingContext;

struct Representation {
    // A drawing runs its handler into a drawing context of the size asked for each time the
    // image is drawn.
    enum class Kind : std::uint8_t { bitmap, svg, drawing };
    Kind kind = Kind::bitmap;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<Bitmap> bitmap;  // present for bitmaps
    std::string svgSource;         // the document of an SVG representation
    std::function<bool(DrawingContext&)> drawingHandler;  // present for drawings
    bool flipped = false;                                   // a drawing's context is flipped


    static Representation ofBitmap(Bitmap bitmap);
    static Representation ofSVG(std::string source, int pixelWidth = 0, int pixelHeight = 0);
    static Representation ofDrawing(std::function<bool(DrawingContext&)> handler, bool flipped);
};

class Image;
using ImagePtr = std::shared_ptr<Image>;

class Image : public AssociatedValues {
public:
    Image(Size size, std::vector<Representation> representations);

    // One bitmap; the point size is its pixel size unless given.
    static ImagePtr withBitmap(Bitmap bitmap, std::optional<Size> size = std::nullopt);
    // PNG, JPEG, GIF, BMP and whatever else the codecs read; none for anything else.
    static ImagePtr withData(const Data& encoded);

    Size size() const { return size_; }
    const std::vector<Representation>& representations() const { return representations_; }
    // The best bitmap for no particular rectangle: the bitmap representation with the most
    // pixels (the first of equals); for an image that is only a drawing, the drawing made once
    // at the point size; none when there is neither.
    const Bitmap* decodedBitmap() const;
    // The image drawn into width x height pixels, premultiplied: a drawing runs its handler
    // again at that size, a bitmap is scaled, an SVG document is drawn at that size. None when
    // none is there, a drawing handler reports failure or the document does not parse, and for
    // a document with text in a process without a GUI application (which has no fonts).
    std::optional<Bitmap> render(int width, int height) const;

    // A symbol (a glyph of the toolkit's symbol font), drawn in the colour of its context.
    bool isSymbolImage() const { return isSymbol_; }
    void setSymbolImage(bool symbol) { isSymbol_ = symbol; }
    // A template: only its shape counts; whoever draws it fills it with the colour around it.
    bool isTemplateImage() const { return isTemplate_; }
    void setTemplateImage(bool isTemplate) { isTemplate_ = isTemplate; }

private:
    const Representation* drawing() const;
    std::optional<Bitmap> renderedSVG(int width, int height) const;
    const Bitmap* decodedBitmapOfRepresentations() const;

    Size size_;
    std::vector<Representation> representations_;
    bool isSymbol_ = false;
    bool isTemplate_ = false;
    // The drawing made for decodedBitmap(), once, shared by copies of the image.
    struct DrawnBitmap;
    std::shared_ptr<DrawnBitmap> drawn_;
};

enum class CompositingOperation : std::uint8_t {
    sourceOver,     // the source over the destination
    destinationIn,  // the destination where the source is opaque: its silhouette
};

// Premultiplied 8-bit red, green, blue, alpha, rows from the top: what a bitmap looks like once
// drawn into a drawing buffer.
Bitmap premultiplied(const Bitmap& straight);
Bitmap unpremultiplied(const Bitmap& premultiplied);
// `source` (straight alpha) drawn scaled into a width x height buffer with area-averaging
// (medium quality) interpolation and copy blending; the result is premultiplied.
Bitmap drawScaled(const Bitmap& source, int width, int height);

// The part of a bitmap inside a rectangle of pixels (clipped to the bitmap).
Bitmap cropped(const Bitmap& source, int x, int y, int width, int height);
// `source` (premultiplied) composited onto `destination` (premultiplied) of the same size;
// both premultiplied, the result too. Sizes that differ give `destination` unchanged.
Bitmap composite(const Bitmap& destination, const Bitmap& source, CompositingOperation operation);

// PNG of a bitmap (straight alpha); none when it cannot be encoded.
std::optional<Data> encodePNG(const Bitmap& bitmap);
// JPEG at a quality 0...1 (alpha dropped onto black); none when it cannot be encoded.
std::optional<Data> encodeJPEG(const Bitmap& bitmap, double quality = 0.9);
// A bitmap from encoded data; none when no codec reads it.
std::optional<Bitmap> decodeBitmap(const Data& encoded);
// The media types of every format the codecs read ("image/png", ...).
std::vector<std::string> decodableTypes();

}  // namespace outside::imaging
