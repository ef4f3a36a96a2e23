// The small shared pieces of forms and rows: the form's explanatory header, the labelled row
// that stacks at accessibility sizes, the multiple-selection page and the obscured text.
#include <gtest/gtest.h>

#include <climits>

#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Lockwell/SharedComponents/VXMultipleSelectionDetailView.h"
#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXSingleColumnFormHeader.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// No font counts as no. One matching setting is enough, whatever other settings the font has and
// in whatever order.
bool hasMonospacedDigits(const std::optional<Font>& font) {
    if (!font) return false;
    for (const auto& f : font->featureSettings)
        if (f == FontFeatureSetting{6, 0}) return true;
    return false;
}

}  // namespace

TEST(SingleColumnFormHeaderTest, TheTextIsTheVerbatimFooterOfAnEmptySectionWithoutBackground) {
    // A localizer that would change any key it is asked for: the header must not ask.
    const auto environment = EnvironmentValues{}.with(env::localizer, Localizer{[](const std::string&, const std::string&, std::optional<long long>) {
        return std::string("looked up");
    }});
    for (const char* text : {"Accounts you delete stay here for 30 days.", "Untitled (Group name)"}) {
        SCOPED_TRACE(text);
        // The header is placed in a form, as its section is what the checks below look for.
        Inspector ui(Form({VXSingleColumnFormHeader{text}}), environment);
        NodeRef section = ui.byKind(Kind::section);
        ASSERT_TRUE(section);
        EXPECT_TRUE(section.children().empty()) << "no rows";
        EXPECT_TRUE(section.slot(Slot::header).empty());
        const auto footer = section.slot(Slot::footer);
        // Checked with an assertion that ends the test, because the lines below index the first
        // footer.
        ASSERT_EQ(footer.size(), 1u);
        // A header that asked the localizer would show "looked up" here.
        EXPECT_EQ(footer[0].text(), text);
        ASSERT_TRUE(footer[0]->font());
        EXPECT_EQ(footer[0]->font()->style, Font::Style::callout);
        EXPECT_EQ(footer[0]->foreground(), Color::secondary());
        const Modifier* frame = footer[0]->modifier(ModKind::frame);
        ASSERT_TRUE(frame);
        // The unbounded width lets the footer fill the row, and the leading alignment keeps a
        // short text at the start edge instead of in the middle.
        EXPECT_EQ(frame->as<Frame>().maxWidth, std::optional<double>(Frame::infinity));
        EXPECT_EQ(frame->as<Frame>().alignment.horizontal, HorizontalAlignment::leading);
        EXPECT_EQ(section.style("sectionBackground"), AnyTag(std::string("hidden")));
        EXPECT_EQ(section.style("listRowInsets"), AnyTag(EdgeInsets{0, 10, 4, 10}));
    }
}

TEST(AdaptiveStackLabeledContentTest, SideBySideAtOrdinarySizesStackedAtAccessibilitySizes) {
    struct Case {
        DynamicTypeSize size;
        bool labelCanBeMultiline;
        bool stacked;
        std::optional<int> labelLines, valueLines;
    };
    // At ordinary sizes the value has one line, and the label one or as many as it needs,
    // depending on the flag. At accessibility sizes both get INT_MAX, in practice no limit, even
    // when the flag is false.
    const Case cases[] = {
        {DynamicTypeSize::large, false, false, 1, 1},
        {DynamicTypeSize::xxxLarge, true, false, INT_MAX, 1},
        {DynamicTypeSize::accessibility1, false, true, INT_MAX, INT_MAX},
        {DynamicTypeSize::accessibility5, true, true, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.size));
        const VXAdapativeStackLabeledContentStyle style{VerticalAlignment::firstTextBaseline, c.labelCanBeMultiline};
        Inspector ui(style.makeBody(Text(std::string("A very long label for a narrow row")), Text(std::string("Value")))
                         .environment(env::dynamicTypeSize, c.size));
        // One stack in both arrangements; stacked, its layout sets the label over the value.
        NodeRef stack = ui.byKind(Kind::hstack);
        ASSERT_TRUE(stack) << ui.dump();
        const auto children = stack.children();
        // Label, spacer and value, in this order; the stacked layout is given its subviews in the
        // same order.
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(children[1].kind(), Kind::spacer);
        // The alignment handed to the style must reach the stack in both arrangements.
        EXPECT_EQ(stack->element->alignment.vertical, VerticalAlignment::firstTextBaseline);
        const CustomLayout* layout = stack.style("customLayout").get<CustomLayout>();
        // True only for a layout of the stacked type. No custom layout, or one of another type,
        // counts as side by side.
        EXPECT_EQ(layout && dynamic_cast<const VXAdapativeStackLabeledContentStyle::StackedLayout*>(layout->layout.get()), c.stacked);
        EXPECT_EQ(children.front().text(), "A very long label for a narrow row");
        EXPECT_EQ(children.front().lineLimit(), c.labelLines);
        EXPECT_EQ(children.back().text(), "Value");
        EXPECT_EQ(children.back().lineLimit(), c.valueLines);
    }
}

namespace {

// A row whose text size a button switches between an ordinary and an accessibility size.
struct TextSizeSwitch {
    // There are no members, so two values are always equal; what changes the row is the state kept
    // in the context.
    bool operator==(const TextSizeSwitch&) const = default;
    Element body(Context& cx) const {
        auto large = cx.state<bool>("large", false);
        const VXAdapativeStackLabeledContentStyle style{VerticalAlignment::center, false};
        // The button flips the state, so a second press returns to the ordinary size.
        return VStack({Button("Switch", [large] { large.set(!large.get()); }),
                       style.makeBody(Text(std::string("Label")), Text(std::string("Value")))
                           .environment(env::dynamicTypeSize, large.get() ? DynamicTypeSize::accessibility1 : DynamicTypeSize::large)});
    }
};

// A subview of a fixed size that records where it is placed.
struct PlacedSubview final : LayoutSubview {
    LayoutSize size;
    // No test expects a subview at (-1, -1), so one that was never placed fails the comparison.
    LayoutPoint placedAt{-1, -1};
    ProposedViewSize placedWith;
    explicit PlacedSubview(LayoutSize s) : size(s) {}
    LayoutSize sizeThatFits(const ProposedViewSize&) const override { return size; }
    // Deliberately unlike the two points the stacked layout puts between label and value: had it
    // used this spacing, the height and the value's position below would come out larger.
    double spacing(const LayoutSubview&, Axis) const override { return 8; }
    void place(LayoutPoint position, UnitPoint, const ProposedViewSize& proposal) override {
        placedAt = position;
        placedWith = proposal;
    }
};

}  // namespace

// A change of text size rearranges the row without building its label and value again.
TEST(AdaptiveStackLabeledContentTest, AChangeOfTextSizeKeepsTheLabelAndTheValue) {
    Inspector ui(TextSizeSwitch{});
    // Taken once, before any press, and compared after both, so a label or value rebuilt in either
    // round is noticed.
    const auto label = ui.byText("Label").shared();
    const auto value = ui.byText("Value").shared();
    ASSERT_TRUE(label && value);
    // The first round goes from the ordinary to the accessibility size, the second back again, so
    // both directions are covered.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ui.byText("Switch").press());
        ui.update();
        EXPECT_EQ(ui.byText("Label").shared(), label);
        EXPECT_EQ(ui.byText("Value").shared(), value);
    }
}

// Stacked: the label on top, the value two points below it, the space between them given no room.
TEST(AdaptiveStackLabeledContentTest, TheStackedLayoutSetsTheLabelOverTheValue) {
    PlacedSubview label({120, 20}), spacer({0, 0}), value({60, 16});
    const LayoutSubviews subviews{&label, &spacer, &value};
    const VXAdapativeStackLabeledContentStyle::StackedLayout layout;
    // The width is that of the wider text, 120, not the 300 offered. The height is 20 + 2 + 16 =
    // 38, with nothing added for the spacer.
    EXPECT_EQ(layout.sizeThatFits(ProposedViewSize{300, std::nullopt}, subviews), (LayoutSize{120, 38}));
    layout.placeSubviews(LayoutRect{10, 5, 300, 38}, ProposedViewSize{300, 38}, subviews);
    EXPECT_EQ(label.placedAt, (LayoutPoint{10, 5}));
    // Below the label and the gap: 5 + 20 + 2 = 27, at the same left edge as the label.
    EXPECT_EQ(value.placedAt, (LayoutPoint{10, 27}));
    EXPECT_EQ(spacer.placedWith, (ProposedViewSize{0.0, 0.0}));
    // The value is offered the full width of the bounds, not its ideal 60, so a long one has the
    // whole row to wrap in.
    EXPECT_EQ(value.placedWith.width, std::optional<double>(300));
}

TEST(MultipleSelectionDetailViewTest, AnEmptyStatePageOfTheStackSymbolAndTheTitleWithEqualWidthDigits) {
    Inspector ui(VXMultipleSelectionDetailView{"12 Items Selected"});
    NodeRef page = ui.byKind(Kind::contentUnavailable);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page.slot(Slot::description).empty());
    EXPECT_TRUE(page.children().empty()) << "no actions";
    EXPECT_TRUE(hasMonospacedDigits(page->font())) << "digits of the whole page";
    // The title and the symbol are read from this one node, so they must belong to a single label.
    NodeRef title = ui.byId("MultipleSelectionTitle");
    EXPECT_EQ(title.text(), "12 Items Selected");
    EXPECT_EQ(title.symbol(), "checkmark.rectangle.stack.fill");
    ASSERT_TRUE(title->font());
    EXPECT_EQ(title->font()->style, Font::Style::title3);
    // The title has a font of its own, title3, so the digits are checked on it as well as on the
    // page: a font set without them would lose them here.
    EXPECT_TRUE(hasMonospacedDigits(title->font()));
}

TEST(ObfuscatedTextTest, HiddenTextIsAlwaysOneLineOfTheSameBulletsAndClearTextFollowsTheLimitAroundIt) {
    struct Case {
        const char* name;
        std::string value;
        bool isObfuscated;
        std::optional<int> around;
        std::optional<int> lines;
    };
    // Hidden text has one line whether the container allows three, any number or says nothing.
    // Clear text takes the container's three, and stays without a limit where there is none.
    const Case cases[] = {
        {"hidden, empty", "", true, std::nullopt, 1},
        {"hidden, short, in a three-line container", "abc", true, 3, 1},
        {"hidden, long", std::string(100, 'x'), true, INT_MAX, 1},
        {"clear, in a three-line container", "correct horse battery staple", false, 3, 3},
        {"clear, no limit around it", "correct horse battery staple", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Element text = Element(VXObfuscatedText{c.value, c.isObfuscated, true});
        // The limit is set on the enclosing stack, so the text can get it only from its
        // surroundings; without one, no limit is set at all.
        Inspector ui(c.around ? VStack({text}).lineLimit(*c.around) : VStack({text}));
        NodeRef shown = ui.byKind(Kind::text);
        // The expected bullets are made without looking at the value, so an empty text, "abc" and
        // a hundred letters must look the same and the length is not shown.
        EXPECT_EQ(shown.text(), c.isObfuscated ? obfuscatedPasswordBullets() : c.value);
        EXPECT_EQ(shown.lineLimit(), c.lines);
        // Holds for clear text as well as hidden: a password broken over lines must not gain a
        // hyphen that is not part of it.
        EXPECT_EQ(shown.style("hyphenation"), AnyTag(false));
    }
}
