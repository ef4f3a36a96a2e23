#include "Lockwell/SettingsAndOnboarding/VXKeystileDeveloperSettingsRootView.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Pinhallow/HZFeatureManager.h"

using namespace outside::ui;

namespace {

constexpr std::string_view kFooterMarkdown =
    "Password AutoFill, saving, and generating makes use of app and website-specific rules in the Tessmoor open source project. "
    "Zantic periodically ingests the latest updates and delivers to devices. [Learn More…](https://tessmoor.example/)";

std::string snapshotTitle() {
    const std::string commit = HZFeatureManager::shared().tessmoorProjectImportCommit();
    const std::string shortCommit = commit.substr(0, 7);
    const std::string format = VXLocalizedString("Open Commit %@");
    auto filled = outside::formatLocalized(format, {outside::Value(shortCommit)});
    return filled ? *filled : "Open Commit " + shortCommit;
}

struct QuirksSnapshotSection {
    OpenURLAction openURL;

    Element body(Context&) const {
        Element button = Button(snapshotTitle(), [openURL = openURL] {
                             openURL(HZFeatureManager::shared().tessmoorProjectURL().absoluteString());
                         }).accessibilityIdentifier("OpenQuirksSnapshotCommit");
        auto footer = VXQuirksSnapshotFooter(VXLocalizedString(kFooterMarkdown, "Quirks snapshot footer"));
        return Section({std::move(button)}, Element{}, footer ? std::move(*footer) : Element{});
    }
};

}  // namespace

std::optional<std::vector<VXMarkdownRun>> VXParseInlineMarkdown(std::string_view markdown) {
    std::vector<VXMarkdownRun> runs;
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) runs.push_back({std::move(plain), std::nullopt});
        plain.clear();
    };
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        if (c == '\\' && i + 1 < markdown.size()) {
            plain += markdown[++i];
            continue;
        }
        if (c != '[') {
            plain += c;
            continue;
        }
        const std::size_t close = markdown.find(']', i + 1);
        if (close == std::string_view::npos || close + 1 >= markdown.size() || markdown[close + 1] != '(') {
            // A bracket that opens no link is text.
            plain += c;
            continue;
        }
        const std::size_t end = markdown.find(')', close + 2);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string target(markdown.substr(close + 2, end - close - 2));
        const auto url = outside::URL::parse(target);
        if (!url || url->scheme().empty()) return std::nullopt;
        flush();
        runs.push_back({std::string(markdown.substr(i + 1, close - i - 1)), target});
        i = end;
    }
    flush();
    return runs;
}

std::optional<Element> VXQuirksSnapshotFooter(std::string_view markdown) {
    auto runs = VXParseInlineMarkdown(markdown);
    if (!runs) return std::nullopt;
    std::vector<Element> parts;
    for (auto& run : *runs) parts.push_back(run.link ? Link(run.text, *run.link) : Text(run.text));
    return VStack(std::move(parts), 2, HorizontalAlignment::leading).accessibilityIdentifier("QuirksSnapshotFooter");
}

Element VXKeystileDeveloperSettingsRootView::body(Context& cx) const {
    return Form({Element(QuirksSnapshotSection{cx.environment(env::openURL)})})
        .navigationTitle(VXLocalizedString("Keystile Testing"))
        .accessibilityIdentifier("KeystileDeveloperSettings");
}
