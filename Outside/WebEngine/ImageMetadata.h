// What a web view can tell about an encoded image it did not load itself: the image's type
// identifier and the sizes it holds (every frame of an icon file), and an icon file made from
// it with one square picture per side length asked for. The view's engine reads the image with
// the same codecs it uses for page images; nothing is fetched and no page script sees the data.
//
// Called on the main queue; the completion runs on the main queue, never before the call
// returns. Images whose header declares more than 4096 pixels on a side, more than 64 frames or
// side lengths above 1024 are refused with InvalidArgument.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"

namespace outside::webengine {

class WebView;

// The type identifier ("public.png", "com.microsoft.ico", "public.svg-image"...) and the pixel
// size of each picture in the file, in file order; an SVG image has no sizes of its own. Data
// that no codec reads fails with InvalidArgument.
void getImageTypeAndAvailableSizes(
    WebView& webView, const Data& imageData,
    std::function<void(std::optional<std::string> typeIdentifier, std::optional<std::vector<imaging::Size>> sizes,
                       std::optional<Error> error)>
        completion);

// An icon file (PNG pictures in an icon directory) holding, for each side length, a square
// picture made from the file's picture that best fits it (the smallest at least that large,
// else the largest), scaled keeping its aspect and centred. Without lengths: a raster file's
// own pictures at their sizes, and an SVG image unchanged (a vector picture serves every size).
void createIconDataFromImageData(WebView& webView, const Data& imageData, std::optional<std::vector<double>> sideLengths,
                                 std::function<void(std::optional<Data> iconData, std::optional<Error> error)> completion);

}  // namespace outside::webengine
