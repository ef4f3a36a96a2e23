// The app or website a credential picker names: `website(host)` or `app(name)`. Equal by case
// and string. `name()` is what the picker shows: an app's name as it is, a website's host
// without a leading "www." label and isolated as left-to-right text.
//
// A plain value; any thread.
#pragma once

#include <string>

struct HZDisplayableService {
    enum class Case { website, app };
    Case kind = Case::website;
    std::string value;

    static HZDisplayableService website(std::string host) { return {Case::website, std::move(host)}; }
    static HZDisplayableService app(std::string name) { return {Case::app, std::move(name)}; }

    bool isWebsite() const { return kind == Case::website; }
    std::string name() const;
    bool operator==(const HZDisplayableService&) const = default;
};
