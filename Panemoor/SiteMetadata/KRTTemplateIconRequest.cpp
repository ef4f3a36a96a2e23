/*
 * Carries a monogram's title, configuration and override foreground colour inside the generic
 * extra information of the base request. The constructor packs them into a dictionary of plain
 * values, and the accessors decode them again on demand, so the subclass sets no state of its own
 * here. Writers and readers share key names and array positions, so the two sides must change
 * together. Equality works on the decoded values.
 */
#include "Panemoor/SiteMetadata/KRTTemplateIconRequest.h"

namespace {

using outside::Value;

constexpr const char* kTitleKey = "monogramTitleExtraInfoKey";
constexpr const char* kConfigurationKey = "monogramConfigurationExtraInfoKey";
constexpr const char* kForegroundColorKey = "overrideForegroundColorKey";

// A colour as its space and four components, exactly as the colour holds them.
Value colorValue(const KRTColor& color) {
    // The space comes first and alpha last; colorFromValue relies on this order and on the count
    // of five.
    return Value(Value::Array{Value(std::int64_t(color.space)), Value(color.redComponent()), Value(color.greenComponent()), Value(color.blueComponent()),
                              Value(color.alphaComponent())});
}

// None for a null value, a value that is no array, or an array without exactly five elements. An
// element that doesn't convert to a number reads as 0 and doesn't reject the colour.
std::optional<KRTColor> colorFromValue(const Value* value) {
    const Value::Array* a = value ? value->asArray() : nullptr;
    if (!a || a->size() != 5) return std::nullopt;
    double c[4];
    // Element 0 is the space, so the components are shifted by one: c[0] is element 1 (red), c[3]
    // element 4 (alpha).
    for (int i = 0; i < 4; ++i) c[i] = (*a)[std::size_t(i) + 1].asDouble().value_or(0);
    // A space number of no known space reads as sRGB.
    const std::int64_t space = (*a)[0].asInt64().value_or(0);
    // extendedGray is the upper bound here: a space numbered above it would be read back as sRGB
    // unless this check is raised too.
    const bool known = space >= 0 && space <= std::int64_t(KRTColorSpace::extendedGray);
    return KRTColor::inSpace(known ? KRTColorSpace(space) : KRTColorSpace::sRGB, c[0], c[1], c[2], c[3]);
}

// The configuration's fields as a dictionary, read back by configurationFromValue.
Value configurationValue(const KRTTemplateIconMonogramConfiguration& c) {
    // A field added here must also be read in configurationFromValue, or it is lost on the way
    // through the request.
    Value::Dictionary d{{"skipMonogramGeneration", Value(c.skipMonogramGeneration)},
                        {"fontSize", Value(c.fontSize)},
                        {"fontWeight", Value(std::int64_t(c.fontWeight))},
                        {"fontDesign", Value(std::int64_t(c.fontDesign))},
                        {"baselineOffset", Value(c.baselineOffset)},
                        {"cornerRadius", Value(c.cornerRadius)},
                        {"iconWidth", Value(c.iconSize.width)},
                        {"iconHeight", Value(c.iconSize.height)}};
    // An unset colour gets no key, so it reads back as unset and not as a colour of zeros.
    if (c.backgroundColor) d["backgroundColor"] = colorValue(*c.backgroundColor);
    if (c.foregroundColor) d["foregroundColor"] = colorValue(*c.foregroundColor);
    return Value(std::move(d));
}

const Value* entry(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// Null unless the value is a dictionary. Each call builds a new object, so two results for the
// same value differ as pointers and need isEqual to compare.
KRTTemplateIconMonogramConfigurationPtr configurationFromValue(const Value* value) {
    const Value::Dictionary* d = value ? value->asDictionary() : nullptr;
    if (!d) return nullptr;
    // A missing key and a value of the wrong type both give 0, which replaces whatever the new
    // configuration started with.
    auto number = [&](const char* key) {
        const Value* v = entry(*d, key);
        return v ? v->asDouble().value_or(0) : 0.0;
    };
    auto integer = [&](const char* key) {
        const Value* v = entry(*d, key);
        return v ? v->asInt64().value_or(0) : std::int64_t(0);
    };
    auto c = std::make_shared<KRTTemplateIconMonogramConfiguration>();
    const Value* skip = entry(*d, "skipMonogramGeneration");
    c->skipMonogramGeneration = skip && skip->asBool().value_or(false);
    c->fontSize = number("fontSize");
    c->fontWeight = KRTFontWeight(integer("fontWeight"));
    c->fontDesign = KRTFontDesign(integer("fontDesign"));
    c->baselineOffset = number("baselineOffset");
    c->cornerRadius = number("cornerRadius");
    c->iconSize = {number("iconWidth"), number("iconHeight")};
    c->backgroundColor = colorFromValue(entry(*d, "backgroundColor"));
    c->foregroundColor = colorFromValue(entry(*d, "foregroundColor"));
    return c;
}

// An empty title is left out like a missing one, so requests made with "" and with no title hold
// the same information. With nothing to store the result is an empty dictionary, not nullopt.
std::optional<Value::Dictionary> templateExtraInfo(const std::optional<std::string>& title,
                                                   const KRTTemplateIconMonogramConfigurationPtr& configuration,
                                                   const std::optional<KRTColor>& overrideForegroundColor) {
    Value::Dictionary info;
    if (title && !title->empty()) info[kTitleKey] = Value(*title);
    if (configuration) info[kConfigurationKey] = configurationValue(*configuration);
    if (overrideForegroundColor) info[kForegroundColorKey] = colorValue(*overrideForegroundColor);
    return info;
}

}  // namespace

// The configuration is written out field by field, so changing the object passed in afterwards
// doesn't affect the request.
KRTTemplateIconRequest::KRTTemplateIconRequest(std::optional<outside::URL> url, std::optional<std::string> title,
                                               KRTTemplateIconMonogramConfigurationPtr monogramConfiguration,
                                               std::optional<KRTColor> overrideForegroundColor)
    : KRTSiteMetadataRequest(std::move(url), templateExtraInfo(title, monogramConfiguration, overrideForegroundColor)) {}

std::optional<std::string> KRTTemplateIconRequest::monogramTitle() const {
    const Value* title = extraInfo() ? entry(*extraInfo(), kTitleKey) : nullptr;
    if (!title || !title->asString()) return std::nullopt;
    return *title->asString();
}

KRTTemplateIconMonogramConfigurationPtr KRTTemplateIconRequest::monogramConfiguration() const {
    return extraInfo() ? configurationFromValue(entry(*extraInfo(), kConfigurationKey)) : nullptr;
}

std::optional<KRTColor> KRTTemplateIconRequest::overrideForegroundColor() const {
    return extraInfo() ? colorFromValue(entry(*extraInfo(), kForegroundColorKey)) : std::nullopt;
}

// The extra information is compared key by key, the configuration by its own equality (which
// leaves out the font design and the foreground colour).
bool KRTTemplateIconRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    // The class check must stay ahead of the static_cast below, which is valid only for a request
    // of this class.
    if (!isSameClass(other) || url() != other.url()) return false;
    const auto& o = static_cast<const KRTTemplateIconRequest&>(other);
    if (monogramTitle() != o.monogramTitle() || overrideForegroundColor() != o.overrideForegroundColor()) return false;
    auto mine = monogramConfiguration();
    auto theirs = o.monogramConfiguration();
    // Two missing configurations are equal, one missing is not; isEqual runs only once both are
    // known to exist.
    return (!mine && !theirs) || (mine && theirs && mine->isEqual(*theirs));
}
