/*
 * Draws the device update page and a collapsible section, both as plain element trees. The page's
 * body splits the availability object into two lists and passes each through devicesSection, which
 * makes one deviceRow per device; it keeps no state and reports only through the Continue
 * callback. The collapsible section does keep state, a single flag in the render context: pressing
 * the header flips it, and the next evaluation derives both the chevron's angle and the presence
 * of the content from it.
 */
#include "Lockwell/GroupManagement/VXDeviceListView.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

// The warning mark, when asked for, goes in front of the system text in the same small row, so the
// device name above it stays in place either way.
Element deviceRow(const std::shared_ptr<const VXDevice>& device, bool showsWarning) {
    std::vector<Element> system;
    if (showsWarning)
        system.push_back(Image("exclamationmark.triangle.fill").foregroundStyle(Color{Color::Kind::yellow}).accessibilityIdentifier("DeviceWarning"));
    system.push_back(Text(VXDeviceListView::operatingSystemText(*device)).foregroundStyle(Color::secondary()));
    // One fixed width for every picture, so the names line up although the symbols differ in
    // width.
    Frame picture;
    picture.width = 44;
    return HStack({Image(device->deviceImageSymbolName())
                       .style("symbolRenderingMode", std::string("hierarchical"))
                       .foregroundStyle(Color::hierarchicalSecondary())
                       .font(Font{Font::Style::title})
                       .frame(picture)
                       .accessibilityIdentifier("DeviceImage"),
                   // The name over its system line, as one label group: a primary label and the
                   // secondary one below it.
                   VStack({Group({Text(device->deviceName()), HStack(std::move(system), 4, VerticalAlignment::firstTextBaseline)})},
                          std::nullopt, HorizontalAlignment::leading)},
                  std::nullopt, VerticalAlignment::center)
        .padding(EdgeInsets{2, 0, 2, 0});
}

// The title is a lookup key, localised here, while the identifier is attached as given. An empty
// device list still yields the section with its title.
Element devicesSection(const std::vector<std::shared_ptr<const VXDevice>>& devices, const char* title, bool showsWarning, const char* identifier) {
    std::vector<Element> rows;
    // The key is the object's address, so rows keep their identity only while the same device
    // objects are shown. Each fetch builds new objects, and so new rows.
    for (const auto& device : devices) rows.push_back(deviceRow(device, showsWarning).id(AnyTag(reinterpret_cast<std::uintptr_t>(device.get()))));
    return Section({List(std::move(rows))}, Text(KRTLookUpLocalizedString(title))).accessibilityIdentifier(identifier);
}

}  // namespace

// For a device with name "brisOS" and version "17.2" the untranslated text reads "brisOS 17.2"
// after the invisible mark. A translation may reorder the two arguments.
LocalizedStringKey VXDeviceListView::operatingSystemText(const VXDevice& device) {
    return LocalizedStringKey("\u200E%@ %@").arg(device.operatingSystemName()).arg(device.operatingSystemVersion());
}

Element VXDeviceListView::body(Context&) const {
    // Lets the header take the full width of the form, so that its centred texts are centred on
    // the page.
    Frame wide;
    wide.maxWidth = Frame::infinity;
    Element header = VStack({Image("exclamationmark.arrow.triangle.2.circlepath")
                                 .style("symbolRenderingMode", std::string("hierarchical"))
                                 .foregroundStyle(Color::accent())
                                 .font(Font::system(75)),
                             Text(KRTLookUpLocalizedString("Update Devices to Access Shared Vorerodid"))
                                 .font(Font{Font::Style::title, Font::Weight::semibold})
                                 .fixedSize(false, true),
                             Text(KRTLookUpLocalizedString("Some of your devices will need to be updated before they can access Shared Password Groups."))
                                 .fixedSize(false, true)},
                            15, HorizontalAlignment::center)
                         .style("multilineTextAlignment", std::string("center"))
                         .frame(wide)
                         .listRowInsets(EdgeInsets{});
    std::vector<Element> sections{Section({header}).style("listRowBackground", std::string("hidden")).padding(EdgeInsets{0, 0, 5, 0})};
    // Stands in for both lists when there is no availability object: the page then shows its
    // header, an empty unavailable section and Continue.
    static const std::vector<std::shared_ptr<const VXDevice>> none;
    const auto& unavailable = deviceSharingAvailability ? deviceSharingAvailability->devicesWithSharingUnavailable() : none;
    const auto& available = deviceSharingAvailability ? deviceSharingAvailability->devicesWithSharingAvailable() : none;
    sections.push_back(devicesSection(unavailable, "Shared Vorerodid Unavailable", true, "SharingUnavailableSection"));
    if (!available.empty()) sections.push_back(devicesSection(available, "Shared Vorerodid Available", false, "SharingAvailableSection"));
    // Copied out so that the button's closure holds the callback itself and does not refer to this
    // view value, which may be gone when the button is pressed.
    auto onContinue = continueActionPerformed;
    return Form(std::move(sections))
        .formStyle("grouped")
        .style("navigationBarBackButtonHidden", true)
        .toolbar({Button(KRTLookUpLocalizedString("Continue", "Continue (device list)"), [onContinue] {
                      if (onContinue) onContinue();
                  })
                      .style("toolbarPlacement", std::string("confirmationAction"))
                      .accessibilityIdentifier("ContinueButton")})
        .style("formHorizontalInsets", 54.0)
        .accessibilityIdentifier("DeviceListView");
}

Element VXCollapsibleSection::body(Context& cx) const {
    // The initial value applies only while the slot is empty; later evaluations find what the last
    // press left there.
    auto isExpanded = cx.state<bool>("isExpanded", true);
    const bool expanded = isExpanded.get();
    // The press handler reads the flag again instead of using the expanded value of this
    // evaluation, so each press flips the current state.
    Element header = Button(HStack({Text(title).font(Font{Font::Style::headline, Font::Weight::medium}).style("textCase", std::string("none")),
                                    Spacer(),
                                    Image("chevron.forward")
                                        .font(Font{Font::Style::subheadline, Font::Weight::semibold})
                                        .foregroundStyle(Color::accent())
                                        .style("rotationRadians", chevronAngle(expanded, cx.environment(env::layoutDirection)))
                                        .animation(AnyTag(expanded))
                                        .accessibilityIdentifier("CollapsibleSectionChevron")},
                                   std::nullopt, VerticalAlignment::center)
                                // The whole header row takes clicks, the gap included.
                                .style("contentShape", std::string("rectangle"))
                                .padding(EdgeInsets{4, 0, 4, 0}),
                            [isExpanded] { isExpanded.set(!isExpanded.get()); })
                         .buttonStyle("plain")
                         .accessibilityIdentifier("CollapsibleSectionHeader");
    // Collapsing leaves the content out of the tree altogether instead of hiding it; the header
    // remains, so the section can be opened again.
    std::vector<Element> shown;
    if (expanded) shown.push_back(content);
    return Section(std::move(shown), std::move(header), Element());
}

// Collapsed gives 0 in both directions; expanded gives about 1.571 left to right and -1.571 right
// to left. Positive angles turn clockwise, which takes a right-pointing chevron to down.
double VXCollapsibleSection::chevronAngle(bool isExpanded, LayoutDirection direction) {
    if (!isExpanded) return 0;
    constexpr double quarterTurn = 1.5707963267948966;
    // The forward chevron points left in right-to-left layouts: it turns the other way to point down.
    return direction == LayoutDirection::rightToLeft ? -quarterTurn : quarterTurn;
}
