#include "platform/uikit/geometry.h"

#include <algorithm>

namespace zv::ui {

Rect Rect::intersection(const Rect& r) const {
    double x1 = std::max(minX(), r.minX());
    double y1 = std::max(minY(), r.minY());
    double x2 = std::min(maxX(), r.maxX());
    double y2 = std::min(maxY(), r.maxY());
    if (x2 <= x1 || y2 <= y1) return {};
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::unionWith(const Rect& r) const {
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    double x1 = std::min(minX(), r.minX());
    double y1 = std::min(minY(), r.minY());
    double x2 = std::max(maxX(), r.maxX());
    double y2 = std::max(maxY(), r.maxY());
    return {x1, y1, x2 - x1, y2 - y1};
}

bool nearlyEqual(double a, double b, double eps) { return std::fabs(a - b) <= eps; }

bool nearlyEqual(const Rect& a, const Rect& b, double eps) {
    return nearlyEqual(a.x(), b.x(), eps) && nearlyEqual(a.y(), b.y(), eps) &&
           nearlyEqual(a.width(), b.width(), eps) && nearlyEqual(a.height(), b.height(), eps);
}

Color Color::hex(std::uint32_t rgb, double alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

namespace {
Image::NamedImageProvider& namedProvider() {
    static Image::NamedImageProvider provider;
    return provider;
}
}  // namespace

Image::Image(std::shared_ptr<const PixelBuffer> pixels, double scale)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1) {}

Image Image::systemNamed(std::string symbol) {
    Image img;
    img.systemName_ = std::move(symbol);
    return img;
}

Image Image::named(const std::string& name) {
    if (auto& p = namedProvider()) {
        Image img = p(name);
        if (!img.isNull()) return img.withName(name);
    }
    Image img;
    img.name_ = name;
    return img;
}

void Image::setNamedImageProvider(NamedImageProvider provider) { namedProvider() = std::move(provider); }

Size Image::size() const {
    if (pixels_) return {pixels_->width / scale_, pixels_->height / scale_};
    if (!systemName_.empty()) return {24, 24};
    return {};
}

}  // namespace zv::ui
