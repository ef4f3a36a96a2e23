#include "Lockwell/SharedComponents/VXISIconView.h"

#include <memory>

#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/TaskHandle.h"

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
    struct Loaded {
        std::string icon;
        IconImageDescriptor descriptor;
        std::optional<BitmapImage> image;
        // The file the service found, when it left decoding to the renderer.
        std::string file;
        bool operator==(const Loaded&) const = default;
    };
    auto loaded = cx.state<std::optional<Loaded>>("loaded", std::nullopt);
    auto service = cx.environment(env::applicationIconService);
    if (!service) {
        static const std::shared_ptr<const ApplicationIconService> desktopService = ApplicationIconService::desktop();
        service = desktopService;
    }
    const auto request = [icon = icon, descriptor = imageDescriptor, service, loaded](TaskHandle task) {
        outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([icon, descriptor, service, loaded, task] {
            const auto prepared = service->prepareImage(icon, descriptor);
            auto shown = image(prepared, descriptor);
            std::string file = !shown && prepared ? prepared->file.string() : std::string();
            outside::dispatch::Queue::main()->async([icon, descriptor, shown = std::move(shown), file = std::move(file), loaded, task] {
                if (!task.isCancelled()) loaded.set(Loaded{icon, descriptor, shown, file});
            });
        });
    };
    const EdgeInsets after{0, 0, 0, trailingPadding};
    if (icon.rfind("type:", 0) == 0) return Image(icon).frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight).padding(after);
    const auto current = loaded.get();
    Element shown;
    if (current && current->icon == icon && current->descriptor == imageDescriptor) {
        if (current->image) shown = Image(*current->image).frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight).padding(after);
        else if (!current->file.empty())
            shown = Image("file:" + current->file)
                        .style("resizable", true)
                        .style("aspectRatio", std::string("fit"))
                        .frame(imageDescriptor.pointWidth, imageDescriptor.pointHeight)
                        .padding(after);
    }
    // The request follows the icon and the descriptor: a change asks again.
    return Group({shown}).task(request, AnyTag(std::make_pair(icon, imageDescriptor)));
}
