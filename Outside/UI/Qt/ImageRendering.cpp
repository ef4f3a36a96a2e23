// An element drawn into a bitmap by this renderer: the element is rendered off screen, never
// shown, laid out at its preferred size and painted into an image of `scale` pixels a point.
// It is the drawing of every process that loads this library and has a widget application.
#include <cmath>
#include <cstring>

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QWidget>

#include "Outside/UI/ImageRenderer.h"
#include "Outside/UI/Qt/_OffScreenRendering.h"

namespace outside::ui::qt {

namespace {

std::optional<BitmapImage> drawImage(const Element& element, double scale, const EnvironmentValues& environment) {
    const OffScreenRendering rendering(element, environment);
    QWidget* root = rendering.root();
    if (!root) return std::nullopt;
    const QSize size = root->sizeHint().expandedTo(root->minimumSizeHint());
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    root->resize(size);
    if (QLayout* layout = root->layout()) layout->activate();
    // Straight alpha, as a bitmap image holds it.
    QImage image(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)),
                 QImage::Format_RGBA8888);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        root->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rgba->data() + std::size_t(y) * std::size_t(image.width()) * 4, image.constScanLine(y), std::size_t(image.width()) * 4);
    return BitmapImage{image.width(), image.height(), scale, std::move(rgba)};
}

[[maybe_unused]] const bool imageRenderingInstalled = [] {
    setImageRendering(drawImage);
    return true;
}();

}  // namespace

}  // namespace outside::ui::qt
