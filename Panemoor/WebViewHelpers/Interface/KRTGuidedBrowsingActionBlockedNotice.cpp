/*
 * Draws the notice as one row, a white symbol on an accent-coloured circle followed by the
 * message, and wraps that row in a view for hosts outside the toolkit's own layout. The message
 * given to makeHostingView is stored in the notice value, and body reads it twice: as the visible
 * text and as the accessibility label.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTGuidedBrowsingActionBlockedNotice.h"

using namespace outside::ui;

namespace {

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const Font& noticeFont() {
    static const Font font{Font::Style::headline, Font::Weight::semibold};
    return font;
}

}  // namespace

std::shared_ptr<View> KRTGuidedBrowsingActionBlockedNotice::makeHostingView(std::string message) {
    // The namespace is spelled out because an unqualified name would find this member function
    // first.
    auto view = outside::ui::makeHostingView(Element(KRTGuidedBrowsingActionBlockedNotice{std::move(message)}));
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}

Element KRTGuidedBrowsingActionBlockedNotice::body(Context&) const {
    // Later children lie on top, so the 26-point symbol sits inside the 34-point circle with 4
    // points to spare on each side. The sign is hidden from assistive technology because the
    // message alone says what happened.
    Element sign = ZStack({
                              Spacer().style("fill", Color::accent()).style("shape", std::string("circle")).frame(34, 34),
                              Image("nosign")
                                  .style("resizable", std::string("stretch"))
                                  .style("aspectRatio", std::string("fit"))
                                  .font(Font{Font::Style::body, Font::Weight::bold})
                                  .foregroundStyle(Color{Color::Kind::white})
                                  .style("symbolRenderingMode", std::string("palette"))
                                  .frame(26, 26),
                          })
                       .padding(EdgeInsets{0, 9, 0, 0})
                       .style("accessibilityHidden", true);
    Frame messageFrame = Frame::widths(std::nullopt, std::nullopt, 350);
    messageFrame.alignment = Alignment::leading();
    Element text = Text(message)
                       .font(noticeFont())
                       .foregroundStyle(Color::primary())
                       .lineLimit(3)
                       .frame(messageFrame)
                       .padding(EdgeInsets{0, 0, 0, 16})
                       .fixedSize(false, true);
    return HStack({sign, text}, 6, VerticalAlignment::center)
        .frame(Frame::heights(52, std::nullopt))
        .style("accessibilityElement", std::string("combine"))
        .accessibilityLabel(message)
        .accessibilityIdentifier("GuidedBrowsingActionBlockedNotice");
}
