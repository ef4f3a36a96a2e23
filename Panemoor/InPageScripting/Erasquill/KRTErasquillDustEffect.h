// The particle runtime behind the hiding effect: a small effect world, loaded from a document of
// the library's resources, that dissolves a picture into dust. The document names its nodes:
// one holds a client texture slot (the picture goes there), one is the emitter with its
// parameters ("viewRatioX", "gridCells", ...) and the names of the effect scripts it runs. The
// scripts themselves are compiled into the library and found by name; they set the per-frame
// and per-particle vectors the simulation reads. The world's clock is paused until the view
// plays it; each `advance` moves it by the elapsed time times its speed, and `render` draws the
// particles into a picture-sized straight-alpha bitmap. No threads: the caller drives it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Imaging/Image.h"

using KRTErasquillDustVector = std::array<float, 4>;

// A named effect script: the numbers it reads, the vectors it reads and writes, and the effect
// clock's time in seconds.
struct KRTErasquillDustScriptFrame {
    float time = 0;
    std::array<float, 2> numbers{};
    std::array<KRTErasquillDustVector, 3> vectors{};
    std::array<std::int32_t, 2> integers{};
};
using KRTErasquillDustScript = void (*)(KRTErasquillDustScriptFrame& frame);
// The script `name` ("<library>.<script>") compiled into the library; none for an unknown name.
KRTErasquillDustScript KRTErasquillDustScriptNamed(const std::string& name);

struct KRTErasquillDustClientTexture {
    std::string clientIdentifier;
    // The picture; none until the view sets it.
    std::optional<outside::imaging::Bitmap> texture;
    std::size_t generation = 0;
    void setTexture(outside::imaging::Bitmap bitmap) {
        texture = std::move(bitmap);
        ++generation;
    }
};

struct KRTErasquillDustNode {
    std::string name;
    // The client texture asset, when the node's asset is one.
    std::shared_ptr<KRTErasquillDustClientTexture> clientTexture;
    std::map<std::string, float> parameters;
    std::map<std::string, std::string> scripts;
    // For an emitter: the client identifier of the texture it dissolves.
    std::string source;
};

struct KRTErasquillDustClock {
    bool paused = true;
    float speed = 1;
    double time = 0;
};

class KRTErasquillDustWorld {
public:
    // Reads and checks the document (JSON, 1 MiB at most): every script it names must exist.
    static outside::Result<std::shared_ptr<KRTErasquillDustWorld>> load(const std::filesystem::path& document);

    const std::vector<std::shared_ptr<KRTErasquillDustNode>>& rootChildren() const { return children_; }
    std::shared_ptr<KRTErasquillDustNode> childNamed(const std::string& name) const;
    KRTErasquillDustClock& clock() { return clock_; }

    // Moves the clock on (nothing while paused) and the particles with it.
    void advance(double seconds);
    // The particles at the clock's time over a transparent bitmap of the texture's size; an
    // empty bitmap while no texture is set.
    outside::imaging::Bitmap render();
    std::size_t particleCount() const { return particles_.size(); }

private:
    struct Particle {
        float homeX = 0, homeY = 0;
        std::array<std::uint8_t, 4> color{};
        KRTErasquillDustVector p{}, a{}, b{};
    };
    void emitIfNeeded();
    void runEmitterScript();

    std::vector<std::shared_ptr<KRTErasquillDustNode>> children_;
    KRTErasquillDustClock clock_;
    std::shared_ptr<KRTErasquillDustNode> emitter_;
    std::shared_ptr<KRTErasquillDustClientTexture> texture_;
    std::optional<std::size_t> emittedGeneration_;
    std::vector<Particle> particles_;
    float cellWidth_ = 1, cellHeight_ = 1;
    // The emitter script's vectors for the current frame.
    KRTErasquillDustScriptFrame emitterFrame_;
};
