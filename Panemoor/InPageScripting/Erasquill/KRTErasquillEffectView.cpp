/*
 * Plays the hiding effect: the element's picture fades out while dust made from it blows away. The
 * effect world can be loaded ahead of time on a serial queue, and making a view takes that world
 * or loads one on the spot, then gives it the picture and aspect ratio. Starting the effect
 * schedules its frames on the main queue, and each one advances the world and publishes a new
 * opacity and dust bitmap. The UI body observes those values and becomes empty once the effect is
 * marked removed. If the world or the picture cannot be loaded, the same schedule runs without
 * dust.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillEffectView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/Observe.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillDustEffect.h"

using outside::imaging::Bitmap;
using outside::imaging::Rect;

namespace {

constexpr double kEffectFadeSeconds = 0.5;
constexpr auto kEffectLifetime = std::chrono::milliseconds(1200);
// Over the 1.2 s lifetime the effect clock covers about 1.56 s, past the 1.05 s by which the last
// dust has faded. Lowering this speed or the lifetime can cut the dust off in mid-air.
constexpr float kEffectClockSpeed = 1.3f;
constexpr int kEffectDefaultFramesPerSecond = 60;

const outside::log::Handle& erasquillEffectLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Erasquill");
    return handle;
}

const std::shared_ptr<outside::dispatch::Queue>& erasquillEffectPrewarmingQueue() {
    static const auto queue = outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.KRTErasquillEffectView.prewarmingQueue",
                                                                   outside::dispatch::QoS::UserInteractive);
    return queue;
}

// Touched only on the prewarming queue.
struct ErasquillEffectPrewarmed {
    std::shared_ptr<KRTErasquillDustWorld> world;
    std::shared_ptr<KRTErasquillDustClientTexture> clientTexture;
};
ErasquillEffectPrewarmed& erasquillEffectPrewarmed() {
    // Allocated once and not destroyed, so a block still running on the queue while the process
    // exits finds it intact.
    static auto* prewarmed = new ErasquillEffectPrewarmed;
    return *prewarmed;
}

// On the prewarming queue: loads the document unless a world is ready; whether one is.
bool erasquillEffectPrewarmWorld() {
    auto& prewarmed = erasquillEffectPrewarmed();
    // A failed load leaves the world empty, so the next call tries again.
    if (prewarmed.world) return true;
    erasquillEffectLog().debug("Prewarming hiding effect…");
    // Its destructor writes the closing log line on every way out below, the failures included.
    struct DoneLogger {
        ~DoneLogger() { erasquillEffectLog().debug("Done prewarming."); }
    } doneLogger;
    auto bundle = outside::Bundle::named("Panemoor");
    auto path = bundle ? bundle->pathForResource("DustEffect25_7", "json") : std::nullopt;
    if (!path) {
        erasquillEffectLog().error("Failed to load effect: {}", {outside::log::Pub(std::string("the effect document is missing"))});
        return false;
    }
    auto world = KRTErasquillDustWorld::load(*path);
    if (!world) {
        erasquillEffectLog().error("Failed to load effect: {}", {outside::log::Pub(world.error().debugDescription())});
        return false;
    }
    // The slot is kept beside the world so that the picture can be set without searching again. If
    // no node matches, the world still counts as loaded, but loadTexture has no slot to fill.
    for (const auto& node : (*world)->rootChildren())
        if (node->clientTexture && node->clientTexture->clientIdentifier == "erasedImage") {
            prewarmed.clientTexture = node->clientTexture;
            break;
        }
    prewarmed.world = *world;
    return true;
}

// The picture as the view layer draws it: its pixels at the image's own scale.
outside::ui::BitmapImage erasquillEffectBitmapImage(Bitmap bitmap, double pointWidth) {
    outside::ui::BitmapImage image;
    if (!bitmap.valid() || bitmap.width == 0 || bitmap.height == 0) return image;
    image.pixelWidth = bitmap.width;
    image.pixelHeight = bitmap.height;
    // 750 pixels shown 375 points wide give a scale of 2. A zero point width falls back to 1 and
    // avoids the division.
    image.scale = pointWidth > 0 ? bitmap.width / pointWidth : 1;
    image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap.rgba));
    return image;
}

}  // namespace

outside::imaging::ImagePtr KRTErasquillEffectView::imageForErasquillEffect(const outside::imaging::ImagePtr& snapshot, const Rect& frame,
                                                                           const outside::imaging::Size& webViewSize, double webViewScale) {
    double s = outside::Defaults::standard()->boolForKey("ErasquillReduceSnapshotScale") ? 1.0 : webViewScale;
    int width = static_cast<int>(webViewSize.width * s), height = static_cast<int>(webViewSize.height * s);
    // Transparent: the bytes zeroed in one go, which a picture of a large view needs.
    Bitmap canvas;
    // The canvas covers the whole web view and not just the element. Dust is clipped to the
    // picture it came from, so the transparent surroundings are its room to fly, while the
    // particle grid still hugs the visible pixels.
    canvas.width = std::max(width, 0);
    canvas.height = std::max(height, 0);
    canvas.rgba.assign(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 4, 0);
    const Bitmap* source = snapshot ? snapshot->decodedBitmap() : nullptr;
    // A 100 by 50 frame at (10, 20) with scale 2 becomes 200 by 100 pixels placed at (20, 40). A
    // frame that rounds to no pixels leaves the canvas transparent.
    int w = static_cast<int>(std::lround(frame.width * s)), h = static_cast<int>(std::lround(frame.height * s));
    if (source && source->valid() && w > 0 && h > 0) {
        Bitmap scaled = outside::imaging::drawScaled(*source, w, h);
        int x0 = static_cast<int>(std::lround(frame.minX() * s)), y0 = static_cast<int>(std::lround(frame.minY() * s));
        for (int y = 0; y < h; ++y) {
            // Elements may reach past the web view's edges; rows and columns outside the canvas
            // are dropped, as writing them would run out of the buffer.
            if (y0 + y < 0 || y0 + y >= canvas.height) continue;
            for (int x = 0; x < w; ++x) {
                if (x0 + x < 0 || x0 + x >= canvas.width) continue;
                std::copy_n(scaled.pixel(x, y), 4, canvas.pixel(x0 + x, y0 + y));
            }
        }
    }
    return outside::imaging::Image::withBitmap(std::move(canvas), outside::imaging::Size{webViewSize.width, webViewSize.height});
}

void KRTErasquillEffectView::prewarm() {
    erasquillEffectPrewarmingQueue()->async([] { erasquillEffectPrewarmWorld(); });
}

void KRTErasquillEffectView::discardPrewarmedContent() {
    // Runs after any prewarming queued earlier. A view that already took its world is unaffected,
    // because the world was moved out of the shared slot.
    erasquillEffectPrewarmingQueue()->async([] { erasquillEffectPrewarmed() = {}; });
}

std::shared_ptr<KRTErasquillEffectView> KRTErasquillEffectView::make(outside::imaging::ImagePtr image, Rect frame) {
    std::shared_ptr<KRTErasquillEffectView> view(new KRTErasquillEffectView());
    view->image_ = std::move(image);
    view->frame_ = frame;
    if (const Bitmap* bitmap = view->image_ ? view->image_->decodedBitmap() : nullptr)
        view->picture_ = erasquillEffectBitmapImage(*bitmap, view->image_->size().width);
    // A value outside 1 to 240 is ignored and the view keeps its own rate. The lower bound also
    // matters because the frame period is divided by this number.
    if (auto fps = outside::Defaults::standard()->integerForKey("ErasquillOverrideFPS"); fps > 0 && fps <= 240) view->framesPerSecond_ = static_cast<int>(fps);
    // The order counts: the texture needs the slot that comes with the world, and the aspect ratio
    // must be bound before the first frame is drawn, since that frame builds the particles.
    if (view->loadWorld() && view->loadTexture()) {
        view->bindAspectRatio();
        view->sceneIsSetUp_ = true;
    }
    return view;
}

KRTErasquillEffectView::~KRTErasquillEffectView() = default;

bool KRTErasquillEffectView::loadWorld() {
    const auto start = std::chrono::steady_clock::now();
    bool loaded = false;
    // Waits for a prewarming already under way instead of loading a second world, so the times
    // logged below include that wait. The block can capture locals by reference because the call
    // returns after it has run.
    erasquillEffectPrewarmingQueue()->sync([&] {
        auto& prewarmed = erasquillEffectPrewarmed();
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (prewarmed.world) {
            loaded = true;
            usedPrewarmedWorld_ = true;
            erasquillEffectLog().debug("Used a prewarmed hiding effect ({} ms)", {outside::log::Pub(std::lround(elapsed))});
        } else {
            // Called directly, since this block is already on the prewarming queue.
            loaded = erasquillEffectPrewarmWorld();
            const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            erasquillEffectLog().debug("Synchronously loaded hiding effect ({}) ({} ms)",
                                       {outside::log::Pub(std::string(loaded ? "succeeded" : "failed")), outside::log::Pub(std::lround(total))});
        }
        // Each prewarmed world serves one view.
        if (prewarmed.world) {
            // Moved out and not shared: the world carries one clock and one picture, and it has no
            // locks, so two views must not hold the same one.
            effectWorld_ = std::move(prewarmed.world);
            clientTexture_ = std::move(prewarmed.clientTexture);
            prewarmed = {};
        }
    });
    return loaded;
}

bool KRTErasquillEffectView::loadTexture() {
    const Bitmap* bitmap = image_ ? image_->decodedBitmap() : nullptr;
    if (!bitmap || !bitmap->valid() || bitmap->width == 0 || bitmap->height == 0) {
        erasquillEffectLog().error("Failed to load texture for snapshot: {}", {outside::log::Pub(std::string("the picture has no pixels"))});
        return false;
    }
    // Setting the picture raises the slot's generation, which makes the world rebuild its
    // particles at the next advance or render.
    if (clientTexture_) clientTexture_->setTexture(*bitmap);
    return true;
}

void KRTErasquillEffectView::bindAspectRatio() {
    auto emitter = effectWorld_ ? effectWorld_->childNamed("Emitter") : nullptr;
    // With a height of 0 no ratio exists, and the emitter keeps the document's value or its
    // default of 1.
    if (emitter && frame_.height > 0) emitter->parameters["viewRatioX"] = static_cast<float>(frame_.width / frame_.height);
}

void KRTErasquillEffectView::drawFrame(double elapsed) {
    // Ease-out: most of the fade happens early; the picture stays transparent once it is over.
    const double progress = std::clamp(elapsed / kEffectFadeSeconds, 0.0, 1.0);
    // The square makes the fade front-loaded: opacity is 0.64 after 0.1 s and 0.25 after 0.25 s.
    opacity_.set(std::pow(1.0 - progress, 2.0));
    if (sceneIsSetUp_) particles_.set(erasquillEffectBitmapImage(effectWorld_->render(), image_->size().width));
}

void KRTErasquillEffectView::startEffectWithCompletion(std::function<void()> completion) {
    auto main = outside::dispatch::Queue::main();
    if (sceneIsSetUp_) {
        auto& clock = effectWorld_->clock();
        clock.paused = false;
        clock.speed = kEffectClockSpeed;
    }
    // Drawn at once, with a fresh world's clock still at 0, so no dust has been released yet and
    // the particles cover the picture where it stands.
    drawFrame(0);
    // One frame per period until the view goes; each moves the effect's clock by one period.
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / framesPerSecond_;
    // At 60 frames per second this is 72, so timers run from frame 1 to 71, the last at about 1183
    // ms. The end of the effect has its own timer.
    const long frames = static_cast<long>(kEffectLifetime / period);
    std::weak_ptr<KRTErasquillEffectView> weak = weak_from_this();
    for (long frame = 1; frame < frames; ++frame) {
        // All timers are set up front, each measured from the start, so a late frame does not
        // delay those after it. They hold the view weakly and do nothing once it is gone or
        // removed.
        main->after(period * frame, [weak, frame, period] {
            auto self = weak.lock();
            if (!self || self->removed_.get()) return;
            // Each frame advances by one nominal period, however late it runs, so the dust follows
            // the same steps on each playback.
            if (self->sceneIsSetUp_) self->effectWorld_->advance(std::chrono::duration<double>(period).count());
            self->drawFrame(std::chrono::duration<double>(period * frame).count());
        });
    }
    // This timer holds the view strongly, so it lives until the end and the completion runs even
    // if its other owners let go of it.
    main->after(kEffectLifetime, [self = shared_from_this(), completion = std::move(completion)] {
        self->opacity_.set(0.0);
        // Set before the completion, so a caller that reacts there finds the effect already marked
        // as removed.
        self->removed_.set(true);
        if (completion) completion();
    });
}

struct KRTErasquillEffectViewBody {
    std::shared_ptr<KRTErasquillEffectView> effect;
    // Compares the effect's identity alone; changes within the same effect reach the body through
    // the observed values.
    bool operator==(const KRTErasquillEffectViewBody& other) const { return effect == other.effect; }
    outside::ui::Element body(outside::ui::Context& cx) const {
        using namespace outside::ui;
        // All three values are observed before the removed test, so each run of the body observes
        // the same set.
        bool removed = observe(cx, effect->removed_);
        double opacity = observe(cx, effect->opacity_);
        BitmapImage particles = observe(cx, effect->particles_);
        if (removed) return EmptyView();
        auto fitted = [](const BitmapImage& bitmap) {
            if (!bitmap.isValid()) return EmptyView();
            return Image(bitmap).style("resizable", std::string("stretch")).style("aspectRatio", std::string("fit"));
        };
        // The dust bitmap has the picture's pixel size, so both images fit the frame alike and the
        // dust lines up with what it came from.
        return ZStack({fitted(effect->picture_).opacity(opacity), fitted(particles)})
            .frame(effect->frame().width, effect->frame().height)
            .accessibilityIdentifier("ErasquillEffectView");
    }
};

outside::ui::Element KRTErasquillEffectView::view() const {
    // The body holds a strong reference, so the view stays alive as long as an element made here
    // exists.
    return outside::ui::Element(KRTErasquillEffectViewBody{std::const_pointer_cast<KRTErasquillEffectView>(shared_from_this())});
}
