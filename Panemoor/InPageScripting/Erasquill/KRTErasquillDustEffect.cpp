/*
 * Turns a picture into a grid of coloured particles and draws them dissolving, driven by a JSON
 * document that supplies numbers and picks built-in scripts. Loading resolves the emitter and its
 * texture slot; a picture put in that slot later is noticed through its generation counter at the
 * next advance or render, which rebuilds the particles. Advancing moves the clock, then runs the
 * emitter script and the particle update script. Rendering computes positions afresh from each
 * particle's home and age, so rounding does not build up between frames. Scripts and simulation
 * meet in fixed vector slots, so a slot's meaning must change on both sides together.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillDustEffect.h"

#include <algorithm>
#include <cmath>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

using outside::imaging::Bitmap;

namespace {

constexpr std::size_t kDustDocumentMaximumBytes = std::size_t{1} << 20;
constexpr const char* kDustErrorDomain = "KRTErasquillDustEffectErrorDomain";
// How the release of particles sweeps across the element, and how long a released one lives.
constexpr float kDustReleaseWindow = 0.45f;
// A particle leaves at its release key times the window and lives this long after: key 0.5 leaves
// at 0.225 s and is gone at 0.825 s. Keys do not exceed 1, so all dust has faded by 1.05 s of
// effect time.
constexpr float kDustLifetime = 0.6f;
// Speeds, in pixels per second of age, that the script vectors are scaled by.
constexpr float kDustSpreadPixels = 30.0f;
constexpr float kDustRisePixels = 45.0f;
// Multiplied by B.x, which the update script sets to 0.2 times the time: at 0.5 s that is 0.1, or
// 40 pixels per second of age.
constexpr float kDustWindPixels = 400.0f;
// Bounds the cost whatever gridCells the document asks for: at most 256 by 256, or 65,536
// particles.
constexpr int kDustMaximumGridCells = 256;

// Initialisation: the particle's release key goes into P.x; its size and opacity start whole.
void dustScriptInitialise(KRTErasquillDustScriptFrame& f) {
    auto& p = f.vectors[0];
    // P.y keeps the random number stored before the call. P.z and P.w are the size and opacity
    // factors that render multiplies in.
    p = {f.numbers[0], p[1], 1, 1};
}

// Per-particle update: A.z carries the time, B.x the wind that grows with it.
void dustScriptUpdate(KRTErasquillDustScriptFrame& f) {
    auto& a = f.vectors[0];
    auto& b = f.vectors[1];
    // A.x and A.y carry the particle's own sideways and upward factors and must pass through
    // unchanged, since render reads them on every frame.
    a = {a[0], a[1], f.time, 1};
    b = {0.2f * f.time, b[1], b[2], 1};
}

// Per-frame emitter values: the grid (n x n cells), the time in C.z, the drift in D.x, the
// horizontal spread (twice the view's aspect ratio) in E.x and the rise in E.z.
void dustScript26(KRTErasquillDustScriptFrame& f) {
    f.integers = {static_cast<std::int32_t>(f.numbers[1]), static_cast<std::int32_t>(f.numbers[1])};
    auto& c = f.vectors[0];
    auto& d = f.vectors[1];
    auto& e = f.vectors[2];
    c[2] = f.time;
    c[3] = 1;
    d[0] = 0.2f * f.time;
    d[3] = 1;
    // For a 300 by 100 view the ratio is 3 and the spread 6, which lets dust drift sideways by up
    // to 180 pixels per second of age.
    e[0] = 2 * f.numbers[0];
    e[2] = 2;
}

// A repeatable spread of numbers in [0, 1) per particle, so two runs draw the same frames.
float dustHash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    // Keeping 24 bits matters: a float holds such integers exactly, so the largest result is
    // 16777215/16777216. With more bits the conversion could round up to 1.
    return static_cast<float>(x & 0xffffff) / static_cast<float>(0x1000000);
}

outside::Error dustError(std::string description) { return outside::Error::withDescription(kDustErrorDomain, 1, std::move(description)); }

const std::string* dustString(const outside::Value& dictionary, std::string_view key) {
    const auto* v = dictionary.find(key);
    return v ? v->asString() : nullptr;
}

}  // namespace

KRTErasquillDustScript KRTErasquillDustScriptNamed(const std::string& name) {
    static const std::map<std::string, KRTErasquillDustScript, std::less<>> kScripts = {
        {"DustEffect256.initialise", &dustScriptInitialise},
        {"DustEffect256.update", &dustScriptUpdate},
        {"DustEffect257.script26", &dustScript26},
    };
    auto it = kScripts.find(name);
    return it == kScripts.end() ? nullptr : it->second;
}

outside::Result<std::shared_ptr<KRTErasquillDustWorld>> KRTErasquillDustWorld::load(const std::filesystem::path& document) {
    auto data = outside::readFile(document, kDustDocumentMaximumBytes);
    if (!data) return data.error();
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed) return parsed.error();
    const auto* root = parsed->find("root");
    const auto* children = root ? root->find("children") : nullptr;
    if (!children || !children->asArray()) return dustError("The effect document has no root node children");
    auto world = std::shared_ptr<KRTErasquillDustWorld>(new KRTErasquillDustWorld());
    for (const auto& child : *children->asArray()) {
        if (!child.asDictionary()) return dustError("A node of the effect document is not a dictionary");
        auto node = std::make_shared<KRTErasquillDustNode>();
        // A missing name or source leaves an empty string; the node is still kept.
        if (const auto* name = dustString(child, "name")) node->name = *name;
        if (const auto* source = dustString(child, "source")) node->source = *source;
        if (const auto* asset = child.find("asset")) {
            const auto* kind = dustString(*asset, "kind");
            const auto* identifier = dustString(*asset, "clientIdentifier");
            if (kind && *kind == "clientTexture" && identifier)
                node->clientTexture = std::make_shared<KRTErasquillDustClientTexture>(KRTErasquillDustClientTexture{*identifier, std::nullopt});
        }
        // Values that are not numbers are skipped, so the emitter falls back to its default for
        // them.
        if (const auto* parameters = child.find("parameters"); parameters && parameters->asDictionary())
            for (const auto& [key, value] : *parameters->asDictionary())
                if (auto number = value.asDouble()) node->parameters[key] = static_cast<float>(*number);
        if (const auto* scripts = child.find("scripts"); scripts && scripts->asDictionary())
            for (const auto& [role, value] : *scripts->asDictionary()) {
                // Checking each name here is what lets the emitter and particle code call the
                // looked-up function without testing it for null.
                if (!value.asString() || !KRTErasquillDustScriptNamed(*value.asString()))
                    return dustError("The effect document names an unknown script for " + role);
                node->scripts[role] = *value.asString();
            }
        world->children_.push_back(std::move(node));
    }
    world->emitter_ = world->childNamed("Emitter");
    if (!world->emitter_) return dustError("The effect document has no emitter");
    // The first slot whose identifier equals the emitter's source wins. World and node share that
    // slot object, so a picture set through the node reaches the emitter.
    for (const auto& node : world->children_)
        if (node->clientTexture && node->clientTexture->clientIdentifier == world->emitter_->source && !world->texture_)
            world->texture_ = node->clientTexture;
    if (!world->texture_) return dustError("The effect document has no texture for its emitter");
    return world;
}

std::shared_ptr<KRTErasquillDustNode> KRTErasquillDustWorld::childNamed(const std::string& name) const {
    for (const auto& node : children_)
        if (node->name == name) return node;
    return nullptr;
}

void KRTErasquillDustWorld::runEmitterScript() {
    emitterFrame_.time = static_cast<float>(clock_.time);
    // Parameters are read again on each run, so an aspect ratio changed after loading takes effect
    // at the next run. A changed grid size has to wait until the particles are rebuilt.
    auto parameter = [&](const char* key, float fallback) {
        auto it = emitter_->parameters.find(key);
        return it == emitter_->parameters.end() ? fallback : it->second;
    };
    emitterFrame_.numbers = {parameter("viewRatioX", 1), parameter("gridCells", 64)};
    if (auto it = emitter_->scripts.find("emitterUpdate"); it != emitter_->scripts.end()) KRTErasquillDustScriptNamed(it->second)(emitterFrame_);
}

void KRTErasquillDustWorld::emitIfNeeded() {
    const Bitmap* source = texture_->texture ? &*texture_->texture : nullptr;
    if (emittedGeneration_ == texture_->generation) return;
    // Recorded before the checks below, so an unusable picture is not examined again on each call.
    // The clock is left where it is when the picture changes.
    emittedGeneration_ = texture_->generation;
    particles_.clear();
    if (!source || !source->valid() || source->width == 0 || source->height == 0) return;
    // Must run before the grid is sized, because it fills the cell count read below. Without an
    // emitterUpdate script the count is 0 and the clamp makes it 1.
    runEmitterScript();
    // The particles cover what the picture shows: the box around its visible pixels.
    int minX = source->width, minY = source->height, maxX = -1, maxY = -1;
    for (int y = 0; y < source->height; ++y)
        for (int x = 0; x < source->width; ++x)
            if (source->pixel(x, y)[3] != 0) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    // The maximum is still -1 when no pixel is visible, and then there is nothing to dissolve.
    if (maxX < 0) return;
    // A grid of n cells along the longer side, tiling the box exactly.
    const int cells = std::clamp(emitterFrame_.integers[0], 1, kDustMaximumGridCells);
    const float width = static_cast<float>(maxX - minX + 1), height = static_cast<float>(maxY - minY + 1);
    // A 300 by 100 box with 64 cells gives a cell of 4.6875 pixels, so 64 columns and 21 rows. The
    // rows are then stretched to 100/21, about 4.76 pixels, to end exactly at the box edge. The
    // floor of 2 keeps small pictures from asking for cells finer than a pixel.
    const float cell = std::max(2.0f, std::max(width, height) / static_cast<float>(cells));
    const int columns = std::max(1, static_cast<int>(std::lround(width / cell))), rows = std::max(1, static_cast<int>(std::lround(height / cell)));
    cellWidth_ = width / static_cast<float>(columns);
    cellHeight_ = height / static_cast<float>(rows);
    const auto initialise = emitter_->scripts.count("particleInitialise") ? KRTErasquillDustScriptNamed(emitter_->scripts.at("particleInitialise")) : nullptr;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // Counts the cells skipped below as well, so a particle's random numbers depend on its
            // place in the grid and not on its neighbours' transparency.
            const auto index = static_cast<std::uint32_t>(row * columns + column);
            const float x = static_cast<float>(minX) + static_cast<float>(column) * cellWidth_, y = static_cast<float>(minY) + static_cast<float>(row) * cellHeight_;
            // One pixel at the cell's centre colours the whole particle, and a transparent centre
            // yields none. The limits keep the sample inside the box if rounding carries it past
            // the last column or row.
            const std::uint8_t* pixel = source->pixel(std::min(static_cast<int>(x + cellWidth_ / 2), maxX), std::min(static_cast<int>(y + cellHeight_ / 2), maxY));
            if (pixel[3] == 0) continue;
            Particle particle;
            particle.homeX = x, particle.homeY = y;
            std::copy_n(pixel, 4, particle.color.begin());
            // Released from left to right, a little out of order so the edge looks like dust.
            const float key = std::clamp((static_cast<float>(column) + 0.5f) / static_cast<float>(columns) * 0.8f + dustHash(index * 3) * 0.2f, 0.0f, 1.0f);
            // Each hash takes a different multiple or offset of the index, so that key, sideways
            // factor and rise do not move in step. A.x lies in [-1, 1) and A.y in [0, 1).
            particle.p = {0, dustHash(index * 3 + 1), 0, 0};
            particle.a = {dustHash(index * 3 + 2) * 2 - 1, dustHash(index * 7 + 5), 0, 0};
            KRTErasquillDustScriptFrame frame;
            frame.numbers = {key, 0};
            frame.vectors[0] = particle.p;
            if (initialise) initialise(frame);
            else frame.vectors[0] = {key, particle.p[1], 1, 1};
            particle.p = frame.vectors[0];
            particles_.push_back(particle);
        }
}

void KRTErasquillDustWorld::advance(double seconds) {
    // Done before the pause test, so a picture set while the clock is paused still gets its
    // particles.
    emitIfNeeded();
    if (clock_.paused || seconds <= 0) return;
    clock_.time += seconds * static_cast<double>(clock_.speed);
    runEmitterScript();
    const auto update = emitter_->scripts.count("particleUpdate") ? KRTErasquillDustScriptNamed(emitter_->scripts.at("particleUpdate")) : nullptr;
    if (!update) return;
    // One frame serves all particles: both vectors the script touches are reloaded from the
    // particle before each call, so nothing leaks from one to the next.
    KRTErasquillDustScriptFrame frame;
    frame.time = static_cast<float>(clock_.time);
    for (auto& particle : particles_) {
        frame.vectors[0] = particle.a;
        frame.vectors[1] = particle.b;
        update(frame);
        particle.a = frame.vectors[0];
        particle.b = frame.vectors[1];
    }
}

Bitmap KRTErasquillDustWorld::render() {
    emitIfNeeded();
    if (!texture_->texture || !texture_->texture->valid()) return {};
    Bitmap frame;
    frame.width = texture_->texture->width;
    frame.height = texture_->texture->height;
    frame.rgba.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4, 0);
    // These slots hold what the emitter script last wrote: C.z the time, E.x the spread and E.z
    // the rise.
    const float time = emitterFrame_.vectors[0][2];
    const float spread = emitterFrame_.vectors[2][0], rise = emitterFrame_.vectors[2][2];
    for (const auto& particle : particles_) {
        // Taking the later of the two times keeps dust moving when either the emitter or the
        // particle script does not supply one. Before its release a particle has age 0 and sits
        // whole at its home.
        const float age = std::max(0.0f, std::max(time, particle.a[2]) - particle.p[0] * kDustReleaseWindow);
        const float life = std::clamp(1 - age / kDustLifetime, 0.0f, 1.0f);
        const float alpha = particle.p[3] * life;
        if (alpha <= 0) continue;
        // Released dust shrinks as it fades, blown by the wind and rising.
        const float shrink = 0.4f + 0.6f * life;
        // With key 0.5 at time 0.525 the age is 0.3 and life is 0.5. The wind then adds 0.3 *
        // 0.105 * 400, or 12.6 pixels, and a rise of 2 lifts the particle by 8.1 to 35.1 pixels
        // depending on A.y.
        const float x = particle.homeX + age * (particle.a[0] * spread * kDustSpreadPixels + particle.b[0] * kDustWindPixels);
        const float y = particle.homeY - age * rise * kDustRisePixels * (0.3f + particle.a[1]);
        // Both edges are rounded, not the size, so neighbours still at home share an edge and
        // leave no seams. Clamping to the frame makes the loops empty for dust that has flown out.
        const int x0 = std::max(0, static_cast<int>(std::lround(x))), y0 = std::max(0, static_cast<int>(std::lround(y)));
        const int x1 = std::min(frame.width, static_cast<int>(std::lround(x + cellWidth_ * particle.p[2] * shrink)));
        const int y1 = std::min(frame.height, static_cast<int>(std::lround(y + cellHeight_ * particle.p[2] * shrink)));
        const float sourceAlpha = alpha * static_cast<float>(particle.color[3]) / 255.0f;
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                // Straight alpha, source over destination.
                std::uint8_t* d = frame.pixel(px, py);
                const float destinationAlpha = static_cast<float>(d[3]) / 255.0f;
                const float outAlpha = sourceAlpha + destinationAlpha * (1 - sourceAlpha);
                if (outAlpha <= 0) continue;
                for (int c = 0; c < 3; ++c) {
                    // Dividing by the resulting alpha returns the colour to straight form: 200 at
                    // alpha 0.5 over an empty pixel stays 200 instead of darkening to 100.
                    const float blended = (static_cast<float>(particle.color[c]) * sourceAlpha + static_cast<float>(d[c]) * destinationAlpha * (1 - sourceAlpha)) / outAlpha;
                    d[c] = static_cast<std::uint8_t>(std::lround(std::clamp(blended, 0.0f, 255.0f)));
                }
                d[3] = static_cast<std::uint8_t>(std::lround(outAlpha * 255));
            }
    }
    return frame;
}
