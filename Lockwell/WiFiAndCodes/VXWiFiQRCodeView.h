// The sheet with a saved network's join QR code: "Scan the QR Code to join “<name>”" over the
// code of the network's qrCodeURI, drawn 256 points square. A network without a join text (managed,
// or of a security type the text cannot express) shows the title alone. The join text holds the
// password, so it is never shown as text, in a tooltip or in the accessibility tree: the code's
// accessibility label names the network only.
//
// A plain view value; main queue. `image` is a pure function; any thread.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Outside/UI/UI.h"

struct VXWiFiQRCodeView {
    // The side of the code in points.
    static constexpr int side = 256;

    VXWiFiNetwork network;

    // The QR code of `text` (UTF-8, default error correction) at one pixel a module, dark
    // modules black on white with the quiet zone of four modules around them. The view
    // enlarges it to `side` points with interpolation off, so it stays sharp. Nothing when the
    // text cannot be encoded.
    static std::optional<outside::ui::BitmapImage> image(const std::string& text);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXWiFiQRCodeView&, const VXWiFiQRCodeView&) = default;
};
