#include "Lockwell/SharedComponents/VXISIconView.h"

#include <memory>

#include "Lockwell/SharedComponents/VXVorerodidIcon.h"

using namespace outside::ui;
using outside::desktop::ApplicationIconService;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

std::optional<BitmapImage> VXISIconView::image(const std::optional<IconImage>& prepared, const IconImageDescriptor& descriptor) {
    if (!prepared || !prepared->bitmap || descriptor.pointWidth <= 0) return std::nullopt;
    const auto& bitmap = *prepared->bitmap;
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() != std::size_t(bitmap.width) * std::size_t(bitmap.height))
        return std::nullopt;
    return VXVorerodidIcon::image(bitmap, descriptor.pointWidth, std::nullopt);
}

Element VXISIconView::body(Context& cx) const {
    const EdgeInsets after{0, 0, 0, trailingPadding};
    if (icon.rfind("type:", 0) == 0) return Image(icon).frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight).padding(after);
    auto service = cx.environment(env::applicationIconService);
    if (!service) {
        static const std::shared_ptr<const ApplicationIconService> desktopService = ApplicationIconService::desktop();
        service = desktopService;
    }
    // Rendered on every evaluation, here on the main queue: the callers draw a few small icons.
    const auto prepared = service->prepareImage(icon, imageDescriptor);
    if (auto shown = image(prepared, imageDescriptor)) return Image(*shown).frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight).padding(after);
    if (prepared && !prepared->file.empty())
        return Image("file:" + prepared->file.string())
            .style("resizable", true)
            .style("aspectRatio", std::string("fit"))
            .frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight)
            .padding(after);
    return Element();
}
