// How an app asks to receive delivered one-time codes: for how long it would like the stream.
// Securely coded as one double under "preferredDuration"; the agent clamps the value (below
// zero or not a number counts as 0, above its own limit as that limit), the app never does.
//
// A plain object; one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class HZOneTimeCodesStreamOptions : public outside::SecureCoding {
public:
    static constexpr std::string_view className = "HZOneTimeCodesStreamOptions";
    static constexpr double kUnsetDuration = -1.0;

    HZOneTimeCodesStreamOptions() = default;
    // The anchor is accepted and let go at once: it is neither kept nor coded.
    HZOneTimeCodesStreamOptions(double preferredDuration, const JWXPresentationAnchorRef& anchor);

    double preferredDuration() const { return preferredDuration_; }
    void setPreferredDuration(double seconds) { preferredDuration_ = seconds; }

    static bool supportsSecureCoding() { return true; }
    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // Never fails: a missing entry reads as 0.
    static std::shared_ptr<HZOneTimeCodesStreamOptions> initWithCoder(outside::KeyedUnarchiver& coder);
    // Registers the class with the keyed archive (done once, by the first caller).
    static void registerClass();

private:
    double preferredDuration_ = kUnsetDuration;
};
