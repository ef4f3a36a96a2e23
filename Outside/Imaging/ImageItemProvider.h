// A provider of an image that is made only when someone asks for it: a preview that costs a
// fetch or a drawing to make. Its maker says how the image is loaded; each request runs that
// loader anew, so nothing is made before the first request and a provider holds no image of its
// own. The completion runs on whatever thread the loader answers on, once per request.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Outside/Base/Result.h"
#include "Outside/Imaging/Image.h"

namespace outside::imaging {

class ImageItemProvider {
public:
    using Completion = std::function<void(Result<ImagePtr>)>;
    using Loader = std::function<void(Completion)>;

    explicit ImageItemProvider(Loader loader) : loader_(std::move(loader)) {}

    // Whether the provider has a way to load its image.
    bool canLoadImage() const { return static_cast<bool>(loader_); }
    // Loads the image and tells `completion`; a provider without a loader answers an error.
    void loadImage(Completion completion) const {
        if (!loader_) return completion(Error::withDescription("com.zantic.outside.Imaging", 1, "The provider has no image to load"));
        loader_(std::move(completion));
    }

private:
    Loader loader_;
};

using ImageItemProviderPtr = std::shared_ptr<const ImageItemProvider>;

}  // namespace outside::imaging
