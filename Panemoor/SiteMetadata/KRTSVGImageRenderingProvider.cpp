#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <fstream>

#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace {

bool svgIsHTTPFamily(const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

}  // namespace

bool KRTSVGImageRenderingFetchOperation::referencesOnlyItself(const std::string& markup) {
    // Entities could pull in files or multiply the text; a picture of a site needs none.
    if (markup.find("<!ENTITY") != std::string::npos) return false;
    QXmlStreamReader reader(QByteArray::fromStdString(markup));
    while (!reader.atEnd()) {
        auto token = reader.readNext();
        if (token == QXmlStreamReader::ProcessingInstruction && reader.processingInstructionTarget() == QLatin1String("xml-stylesheet")) {
            return false;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        for (const auto& attribute : reader.attributes()) {
            auto name = attribute.name();
            auto value = attribute.value().trimmed();
            if (name == QLatin1String("href") && !value.startsWith(u'#') && !value.startsWith(QLatin1String("data:"))) return false;
            if ((name == QLatin1String("style") || name == QLatin1String("src")) && value.contains(QLatin1String("url(")) &&
                !value.contains(QLatin1String("url(#"))) {
                return false;
            }
        }
        if (reader.name() == QLatin1String("style") || reader.name() == QLatin1String("script")) {
            auto text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (reader.name() == QLatin1String("script") || text.contains(QLatin1String("@import")) ||
                (text.contains(QLatin1String("url(")) && !text.contains(QLatin1String("url(#")))) {
                return false;
            }
        }
    }
    return !reader.hasError();
}

outside::imaging::ImagePtr KRTSVGImageRenderingFetchOperation::renderSVG(const std::string& markup, outside::imaging::Size size) {
    if (size.width <= 0 || size.height <= 0 || size.width > 4096 || size.height > 4096 || !referencesOnlyItself(markup)) return nullptr;
    QSvgRenderer renderer(QByteArray::fromStdString(markup));
    if (!renderer.isValid()) return nullptr;
    int width = int(std::ceil(size.width)), height = int(std::ceil(size.height));
    QImage canvas(width, height, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&painter, QRectF(0, 0, size.width, size.height));
    }
    QImage straight = canvas.convertToFormat(QImage::Format_RGBA8888);
    outside::imaging::Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) std::memcpy(bitmap.pixel(0, y), straight.constScanLine(y), std::size_t(width) * 4);
    return outside::imaging::Image::withBitmap(std::move(bitmap), size);
}

KRTSVGImageRenderingFetchOperation::KRTSVGImageRenderingFetchOperation(std::shared_ptr<const KRTSVGImageRenderingRequest> request,
                                                                       CompletionHandler completionHandler)
    : KRTSiteMetadataFetchOperation(request), svgRequest_(std::move(request)), completionHandler_(std::move(completionHandler)) {
    if (!svgRequest_->svgContent()) {
        remainingURLs_ = svgRequest_->urls();
        if (remainingURLs_.empty() && svgRequest_->url()) remainingURLs_.push_back(*svgRequest_->url());
    }
}

void KRTSVGImageRenderingFetchOperation::start() {
    if (!beginStart()) return;
    if (auto content = svgRequest_->svgContent()) {
        complete(renderSVG(*content, svgRequest_->imageSize()));
        return;
    }
    renderNext();
}

void KRTSVGImageRenderingFetchOperation::renderNext() {
    if (isCancelled()) {
        _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
        return;
    }
    if (remainingURLs_.empty()) {
        complete(nullptr);
        return;
    }
    outside::URL url = remainingURLs_.front();
    remainingURLs_.erase(remainingURLs_.begin());
    if (url.isFileURL()) {
        std::string markup;
        if (auto path = url.filePath()) {
            std::ifstream in(*path, std::ifstream::binary);
            std::vector<char> buffer(kMaximumSVGBytes + 1);
            in.read(buffer.data(), std::streamsize(buffer.size()));
            if (std::size_t(in.gcount()) <= kMaximumSVGBytes) markup.assign(buffer.data(), std::size_t(in.gcount()));
        }
        auto image = markup.empty() ? nullptr : renderSVG(markup, svgRequest_->imageSize());
        image ? complete(image) : renderNext();
        return;
    }
    if (!svgIsHTTPFamily(url)) {
        renderNext();
        return;
    }
    if (!session_) {
        outside::URLSessionConfiguration configuration;
        configuration.maximumResponseBytes = kMaximumSVGBytes;
        configuration.maximumRedirects = 5;
        configuration.timeoutIntervalForResource = std::chrono::seconds(30);
        session_ = outside::URLSession::make(configuration);
    }
    outside::URLRequest request(url);
    request.timeoutInterval = std::chrono::seconds(30);
    std::weak_ptr<KRTSVGImageRenderingFetchOperation> weak = std::static_pointer_cast<KRTSVGImageRenderingFetchOperation>(shared_from_this());
    session_->dataTask(request, [weak](outside::DataTaskResult result) {
        auto self = weak.lock();
        if (!self) return;
        outside::imaging::ImagePtr image;
        if (result && result->first.statusCode >= 200 && result->first.statusCode < 300) {
            image = renderSVG(std::string(result->second.begin(), result->second.end()), self->svgRequest_->imageSize());
        }
        image ? self->complete(image) : self->renderNext();
    })->resume();
}

void KRTSVGImageRenderingFetchOperation::complete(outside::imaging::ImagePtr image) {
    if (!image) siteMetadataLog().error("SVG rendering failed with unexpected result: {}", {outside::log::Pub(std::string("no image"))});
    if (!isCancelled() && completionHandler_) {
        completionHandler_(std::make_shared<KRTSVGImageRenderingResponse>(svgRequest_->url(), std::move(image)));
    }
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

bool KRTSVGImageRenderingProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTSVGImageRenderingRequest*>(request.get()) != nullptr;
}

KRTSiteMetadataResponsePtr KRTSVGImageRenderingProvider::responseForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                            bool& willProvideUpdates) {
    const auto* svg = dynamic_cast<const KRTSVGImageRenderingRequest*>(request.get());
    willProvideUpdates = svg && svg->isValid();
    return nullptr;
}

void KRTSVGImageRenderingProvider::prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool) {
    auto svg = std::dynamic_pointer_cast<const KRTSVGImageRenderingRequest>(request);
    auto delegate = providerDelegate();
    if (!svg || !delegate) return;
    bool needsNetwork = svg->url() ? svgIsHTTPFamily(*svg->url()) : false;
    for (const auto& url : svg->urls()) needsNetwork = needsNetwork || svgIsHTTPFamily(url);
    std::weak_ptr<KRTSVGImageRenderingProvider> weak = weak_from_this();
    // Drawn by Qt without a web view: the general queue, and the network only when fetched.
    delegate->siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        *this, nullptr, request, needsNetwork ? KRTSiteMetadataOperationOptionRequiresNetwork : 0, [weak, svg] {
            return std::make_shared<KRTSVGImageRenderingFetchOperation>(svg, [weak, svg](std::shared_ptr<const KRTSVGImageRenderingResponse> r) {
                auto self = weak.lock();
                auto delegate = self ? self->providerDelegate() : nullptr;
                if (delegate) {
                    delegate->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                        *self, r, KRTSiteMetadataResponseType::Immediate, false, svg);
                }
            });
        });
}
