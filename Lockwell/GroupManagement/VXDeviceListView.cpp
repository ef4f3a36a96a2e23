#include "Lockwell/GroupManagement/VXDeviceListView.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

Element deviceRow(const std::shared_ptr<const VXDevice>& device, bool showsWarning) {
    std::vector<Element> system;
    if (showsWarning)
        system.push_back(Image("exclamationmark.triangle.fill").foregroundStyle(Color{Color::Kind::yellow}).accessibilityIdentifier("DeviceWarning"));
    system.push_back(Text(VXDeviceListView::operatingSystemText(*device)).foregroundStyle(Color::secondary()));
    Frame picture;
    picture.width = 44;
    return HStack({Image(device->deviceImageSymbolName())
                       .style("symbolRenderingMode", std::string("hierarchical"))
                       .foregroundStyle(Color::hierarchicalSecondary())
                       .font(Font{Font::Style::title})
                       .frame(picture)
                       .accessibilityIdentifier("DeviceImage"),
                   VStack({Text(device->deviceName()), HStack(std::move(system), 4, VerticalAlignment::firstTextBaseline)}, std::nullopt,
                          HorizontalAlignment::leading)},
                  std::nullopt, VerticalAlignment::center)
        .padding(EdgeInsets{2, 0, 2, 0});
}

Element devicesSection(const std::vector<std::shared_ptr<const VXDevice>>& devices, const char* title, bool showsWarning, const char* identifier) {
    std::vector<Element> rows;
    for (const auto& device : devices) rows.push_back(deviceRow(device, showsWarning).id(AnyTag(reinterpret_cast<std::uintptr_t>(device.get()))));
    return Section({List(std::move(rows))}, Text(KRTLookUpLocalizedString(title))).accessibilityIdentifier(identifier);
}

}  // namespace

LocalizedStringKey VXDeviceListView::operatingSystemText(const VXDevice& device) {
    return LocalizedStringKey("\u200E%@ %@").arg(device.operatingSystemName()).arg(device.operatingSystemVersion());
}

Element VXDeviceListView::body(Context&) const {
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
    static const std::vector<std::shared_ptr<const VXDevice>> none;
    const auto& unavailable = deviceSharingAvailability ? deviceSharingAvailability->devicesWithSharingUnavailable() : none;
    const auto& available = deviceSharingAvailability ? deviceSharingAvailability->devicesWithSharingAvailable() : none;
    sections.push_back(devicesSection(unavailable, "Shared Vorerodid Unavailable", true, "SharingUnavailableSection"));
    if (!available.empty()) sections.push_back(devicesSection(available, "Shared Vorerodid Available", false, "SharingAvailableSection"));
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
