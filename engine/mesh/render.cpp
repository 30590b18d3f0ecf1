#include "engine/mesh/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "engine/mesh/png.h"

namespace engine {
namespace {

struct View {
    const char* name;
    double yaw;
    double pitch;
};

constexpr View kViews[] = {
    {"iso", -45, 35.264}, {"under", -45, -35.264}, {"front", 0, 0}, {"top", 0, 90}, {"side", -90, 0},
};

// Toward the light, in view space (x right, y up, z toward the viewer): along (-0.4, 0.5, 1).
constexpr double kLight[3] = {-0.3368607684266076, 0.42107596053325946, 0.8421519210665189};
constexpr double kBackground = -1e300;
constexpr unsigned char kOutline[3] = {30, 40, 60};
constexpr unsigned char kSeparator[3] = {200, 200, 200};

const View& viewNamed(const std::string& name) {
    for (const View& view : kViews)
        if (name == view.name) return view;
    throw std::runtime_error("no view '" + name + "': iso, under, front, top or side");
}

bool isBackground(double depth) { return depth < -1e299; }

using Point = std::array<double, 3>;

class Canvas {
public:
    Canvas(int views, int size)
        : size_(size), width_(views * size), pixels_(static_cast<std::size_t>(width_) * size * 3, 255) {}

    void paint(int row, int column, const unsigned char colour[3]) {
        unsigned char* pixel = &pixels_[(static_cast<std::size_t>(row) * width_ + column) * 3];
        std::copy(colour, colour + 3, pixel);
    }
    std::string png() const { return encodePng(pixels_, width_, size_); }

private:
    int size_;
    int width_;
    std::vector<unsigned char> pixels_;
};

// One view being drawn: the rotated soup, its fit into the view's square, the depth buffer.
class ViewDrawing {
public:
    ViewDrawing(const TriangleSoup& soup, const View& view, int size, int offset)
        : size_(size), offset_(offset), depth_(static_cast<std::size_t>(size) * size, kBackground) {
        rotate(soup, view);
        fit();
    }

    void drawTriangles(Canvas& canvas) {
        for (std::size_t t = 0; t + 3 <= rotated_.size(); t += 3) drawTriangle(canvas, rotated_[t], rotated_[t + 1], rotated_[t + 2]);
    }

    // Silhouettes get a line on both sides, and creases or steps deeper than three pixels a line.
    void drawOutlines(Canvas& canvas) const {
        if (size_ <= 2) return;
        const double threshold = 3 * extent_ / (size_ - 32);
        for (int r = 1; r <= size_ - 2; ++r)
            for (int j = 1; j <= size_ - 2; ++j) {
                const double d = depthAt(r, j), dr = depthAt(r, j + 1), db = depthAt(r + 1, j);
                const bool here = isBackground(d), right = isBackground(dr), below = isBackground(db);
                bool edge = here ? (!right || !below) : (right || below);
                if (!here && !right && !below) edge = std::fabs(d - dr) > threshold || std::fabs(d - db) > threshold;
                if (edge) canvas.paint(r, offset_ + j, kOutline);
            }
    }

    double millimetresPerPixel() const { return std::round(1000 / scale_) / 1000; }

private:
    void rotate(const TriangleSoup& soup, const View& view) {
        const double theta = view.yaw * M_PI / 180, phi = view.pitch * M_PI / 180;
        const std::size_t corners = soup.size() / 9 * 3;
        rotated_.reserve(corners);
        for (std::size_t i = 0; i < corners; ++i) {
            const double x = soup[i * 3], y = soup[i * 3 + 1], z = soup[i * 3 + 2];
            const double t = x * std::sin(theta) + y * std::cos(theta);
            rotated_.push_back({x * std::cos(theta) - y * std::sin(theta), t * std::sin(phi) + z * std::cos(phi),
                                z * std::sin(phi) - t * std::cos(phi)});
        }
    }

    void fit() {
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (const Point& p : rotated_) {
            minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]);
            minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
        }
        extent_ = std::max({maxX - minX, maxY - minY, 1e-6});
        scale_ = (size_ - 32) / extent_;
        centreX_ = (minX + maxX) / 2;
        centreY_ = (minY + maxY) / 2;
    }

    double screenX(const Point& p) const { return offset_ + size_ / 2.0 + (p[0] - centreX_) * scale_; }
    double screenY(const Point& p) const { return size_ / 2.0 - (p[1] - centreY_) * scale_; }
    double depthAt(int row, int column) const { return depth_[static_cast<std::size_t>(row) * size_ + column]; }

    static double shadeOf(const Point& a, const Point& b, const Point& c) {
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::hypot(n[0], n[1], n[2]);
        if (length > 0)
            for (double& component : n) component /= length;
        return 0.35 + 0.65 * std::fabs(n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]);
    }

    void drawTriangle(Canvas& canvas, const Point& A, const Point& B, const Point& C) {
        const double ax = screenX(A), ay = screenY(A), bx = screenX(B), by = screenY(B), cx = screenX(C), cy = screenY(C);
        const double D = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        if (std::fabs(D) < 1e-12) return;  // edge-on or degenerate
        const int rowFrom = std::max(static_cast<int>(std::floor(std::min({ay, by, cy}))), 0);
        const int rowTo = std::min(static_cast<int>(std::ceil(std::max({ay, by, cy}))), size_ - 1);
        const int columnFrom = std::max(static_cast<int>(std::floor(std::min({ax, bx, cx}))), offset_);
        const int columnTo = std::min(static_cast<int>(std::ceil(std::max({ax, bx, cx}))), offset_ + size_ - 1);
        if (rowFrom > rowTo || columnFrom > columnTo) return;

        const double b = shadeOf(A, B, C);
        const unsigned char colour[3] = {static_cast<unsigned char>(40 + 120 * b), static_cast<unsigned char>(40 + 150 * b),
                                         static_cast<unsigned char>(45 + 190 * b)};
        for (int r = rowFrom; r <= rowTo; ++r)
            for (int c = columnFrom; c <= columnTo; ++c) {
                const double sx = c + 0.5, sy = r + 0.5;
                const double wa = ((by - cy) * (sx - cx) + (cx - bx) * (sy - cy)) / D;
                const double wb = ((cy - ay) * (sx - cx) + (ax - cx) * (sy - cy)) / D;
                const double wc = 1 - wa - wb;
                if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
                const double depth = wa * A[2] + wb * B[2] + wc * C[2];
                double& stored = depth_[static_cast<std::size_t>(r) * size_ + (c - offset_)];
                if (depth <= stored) continue;
                stored = depth;
                canvas.paint(r, c, colour);
            }
    }

    int size_;
    int offset_;
    std::vector<Point> rotated_;
    std::vector<double> depth_;
    double extent_ = 1e-6, scale_ = 1, centreX_ = 0, centreY_ = 0;
};

}  // namespace

void checkViews(const std::vector<std::string>& views) {
    for (const auto& name : views) viewNamed(name);
}

std::string render(const TriangleSoup& soup, nlohmann::json& info, const std::vector<std::string>& views, int size) {
    std::vector<const View*> chosen;
    for (const auto& name : views) chosen.push_back(&viewNamed(name));
    Canvas canvas(static_cast<int>(chosen.size()), size);
    info = nlohmann::json::array();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const int offset = static_cast<int>(i) * size;
        ViewDrawing drawing(soup, *chosen[i], size, offset);
        drawing.drawTriangles(canvas);
        drawing.drawOutlines(canvas);
        for (int r = 0; r < size; ++r) canvas.paint(r, offset, kSeparator);
        info.push_back({{"view", chosen[i]->name}, {"mm_per_pixel", drawing.millimetresPerPixel()}});
    }
    return canvas.png();
}

std::string render(const TriangleSoup& soup, nlohmann::json& info, int size) {
    return render(soup, info, {"iso", "front", "top"}, size);
}

}  // namespace engine
