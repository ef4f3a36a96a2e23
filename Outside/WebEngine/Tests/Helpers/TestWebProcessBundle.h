// What the engine tests' web-process bundle (TestWebProcessBundle.so) tells of itself: when the
// engine hands its principal object a page, the object calls the witness the page's registry
// exports under kTestWebProcessBundleWitnessInterface with whether it was initialized first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kTestWebProcessBundleFileName = "TestWebProcessBundle.so";
inline constexpr std::string_view kTestWebProcessBundleWitnessInterface = "TestWebProcessBundleWitness";

class TestWebProcessBundleWitness {
public:
    virtual ~TestWebProcessBundleWitness() = default;
    virtual void bundleSawPage(bool initialized, const std::optional<std::string>& groupIdentifier) = 0;
};
