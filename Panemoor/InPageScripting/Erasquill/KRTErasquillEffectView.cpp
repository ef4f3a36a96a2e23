#include "Panemoor/InPageScripting/Erasquill/KRTErasquillEffectView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using outside::imaging::Bitmap;
using outside::imaging::Rect;

namespace {

constexpr auto kEffectFadeDuration = std::chrono::milliseconds(500);
constexpr int kEffectFadeSteps = 10;
constexpr auto kEffectLifetime = std::chrono::milliseconds(1200);

}  // namespace

outside::imaging::ImagePtr KRTErasquillEffectView::imageForErasquillEffect(const outside::imaging::ImagePtr& snapshot, const Rect& frame,
                                                                           const outside::imaging::Size& webViewSize, double webViewScale) {
    double s = outside::Defaults::standard()->boolForKey("ErasquillReduceSnapshotScale") ? 1.0 : webViewScale;
    int width = static_cast<int>(webViewSize.width * s), height = static_cast<int>(webViewSize.height * s);
    Bitmap canvas = Bitmap::filled(std::max(width, 0), std::max(height, 0), 0, 0, 0, 0);
    const Bitmap* source = snapshot ? snapshot->decodedBitmap() : nullptr;
    int w = static_cast<int>(std::lround(frame.width * s)), h = static_cast<int>(std::lround(frame.height * s));
    if (source && source->valid() && w > 0 && h > 0) {
        Bitmap scaled = outside::imaging::drawScaled(*source, w, h);
        int x0 = static_cast<int>(std::lround(frame.minX() * s)), y0 = static_cast<int>(std::lround(frame.minY() * s));
        for (int y = 0; y < h; ++y) {
            if (y0 + y < 0 || y0 + y >= canvas.height) continue;
            for (int x = 0; x < w; ++x) {
                if (x0 + x < 0 || x0 + x >= canvas.width) continue;
                std::copy_n(scaled.pixel(x, y), 4, canvas.pixel(x0 + x, y0 + y));
            }
        }
    }
    return outside::imaging::Image::withBitmap(std::move(canvas), outside::imaging::Size{webViewSize.width, webViewSize.height});
}

std::shared_ptr<KRTErasquillEffectView> KRTErasquillEffectView::make(outside::imaging::ImagePtr image, Rect frame) {
    std::shared_ptr<KRTErasquillEffectView> view(new KRTErasquillEffectView());
    view->image_ = std::move(image);
    view->frame_ = frame;
    return view;
}

void KRTErasquillEffectView::startEffectWithCompletion(std::function<void()> completion) {
    std::weak_ptr<KRTErasquillEffectView> weak = weak_from_this();
    auto main = outside::dispatch::Queue::main();
    // Ease-out: most of the fade happens early.
    for (int step = 1; step <= kEffectFadeSteps; ++step) {
        double t = static_cast<double>(step) / kEffectFadeSteps;
        main->after(kEffectFadeDuration * step / kEffectFadeSteps, [weak, t] {
            if (auto self = weak.lock()) self->opacity_.set(std::pow(1.0 - t, 2.0));
        });
    }
    main->after(kEffectLifetime, [self = shared_from_this(), completion = std::move(completion)] {
        self->opacity_.set(0.0);
        self->removed_.set(true);
        if (completion) completion();
    });
}

struct KRTErasquillEffectViewBody {
    std::shared_ptr<KRTErasquillEffectView> effect;
    bool operator==(const KRTErasquillEffectViewBody& other) const { return effect == other.effect; }
    Element body(Context& cx) const {
        bool removed = observe(cx, effect->removed_);
        double opacity = observe(cx, effect->opacity_);
        if (removed) return EmptyView();
        // A plain box: the view layer draws no bitmaps, so the box stands where the picture fades.
        return VStack({})
            .frame(effect->frame().width, effect->frame().height)
            .opacity(opacity)
            .accessibilityIdentifier("ErasquillEffectView");
    }
};

Element KRTErasquillEffectView::view() const {
    return Element(KRTErasquillEffectViewBody{std::const_pointer_cast<KRTErasquillEffectView>(shared_from_this())});
}
