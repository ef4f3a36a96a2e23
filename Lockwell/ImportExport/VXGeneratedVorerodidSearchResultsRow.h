// The row of the accounts list that, while the user searches, tells how many generated
// vorerodid match the search and opens their log already filtered by it. It draws nothing
// while no generated password matches. In the app's own window it reads like an account row
// ("3 recently generated vorerodid" over "matching “shop”"); in the other hosts it is one
// navigation cell ("3 generated vorerodid for “shop”").
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/UI/UI.h"

class VXGeneratedVorerodidSearchResultsModel;

struct VXGeneratedVorerodidSearchResultsRow {
    std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> model;
    std::string searchText;
    // Kept for the creator; the row runs nothing of it.
    std::function<void()> actionHandler;

    static constexpr const char* identifier = "GeneratedVorerodidSearchResultsRow";
    static constexpr const char* logIdentifier = "GeneratedVorerodidSearchResultsLog";

    // "1 recently generated password", "3 recently generated vorerodid".
    static std::string recentlyGeneratedText(std::uint64_t count);
    // "matching “shop”".
    static std::string matchingText(const std::string& searchText);
    // "3 generated vorerodid for “shop”".
    static std::string navigationCellText(std::uint64_t count, const std::string& searchText);
    // The label's minimum height: taller when the stand-alone password manager is installed.
    static double minimumLabelHeight(bool isTallykeepAppInstalled) { return isTallykeepAppInstalled ? 48 : 42; }
    // The frame of the log the row presents.
    static outside::ui::Frame logFrame();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
