#include "platform/win32/DrawnIcons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace k2f {
namespace {

constexpr int kSamples = 8;  // per pixel and axis
constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // straight colour, 0 to 1
};

Rgba Colour(int r, int g, int b, int a = 255) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

struct Vec {
    double x, y;
};

// A shape as its signed distance: negative inside, positive outside, in pixels.
using Shape = std::function<double(Vec)>;
// A brush: the colour it lays at a point.
using Brush = std::function<Rgba(Vec)>;

// A picture being drawn: premultiplied colour, as painting composes it.
class Picture {
public:
    // The pixels start as all zeros, which is fully transparent.
    explicit Picture(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size) {}

    // The brush over the shape's inside, laid over what is there.
    void Fill(const Shape& shape, const Brush& brush) {
        Compose(
            shape, [](double d) { return d <= 0; }, brush);
    }
    // A line one pixel wide along the shape's outline.
    void Stroke(const Shape& shape, Rgba colour) {
        Compose(
            shape, [](double d) { return std::abs(d) <= 0.5; }, [colour](Vec) { return colour; });
    }
    // Takes what lies inside the shape away, leaving it transparent.
    void Clear(const Shape& shape) {
        ForEachPixel([&](int x, int y, std::array<double, 4>& pixel) {
            const double keep = 1 - Coverage(
                                        shape, [](double d) { return d <= 0; }, x, y);
            for (double& channel : pixel) channel *= keep;
        });
    }
    IconRef ToIcon() const {
        auto icon = std::make_shared<Icon>();
        icon->width = size_;
        icon->height = size_;
        icon->pixels.reserve(pixels_.size());
        for (const auto& p : pixels_) {
            const double a = std::clamp(p[3], 0.0, 1.0);
            const auto channel = [a](double premultiplied) {
                if (a <= 0) return 0u;
                return static_cast<std::uint32_t>(std::lround(std::clamp(premultiplied / a, 0.0, 1.0) * 255));
            };
            const auto alpha = static_cast<std::uint32_t>(std::lround(a * 255));
            icon->pixels.push_back(alpha == 0 ? 0u
                                              : alpha << 24 | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]));
        }
        return icon;
    }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * size_ + x; }

    template <typename Visit>
    void ForEachPixel(Visit visit) {
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x) visit(x, y, pixels_[Index(x, y)]);
    }

    template <typename Inside>
    static double Coverage(const Shape& shape, Inside inside, int x, int y) {
        // Samples sit at the centres of an 8 by 8 grid, at offsets 1/16, 3/16 and so on to 15/16.
        // With 32 of the 64 inside, the coverage is 0.5, which gives smooth edges.
        int hits = 0;
        for (int j = 0; j < kSamples; ++j)
            for (int i = 0; i < kSamples; ++i)
                if (inside(shape({x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples}))) ++hits;
        return static_cast<double>(hits) / (kSamples * kSamples);
    }

    // Source-over blending: coverage simply thins the colour's own alpha. An opaque colour at
    // coverage 0.25 contributes a quarter of itself and leaves three quarters of what was there.
    static void Over(std::array<double, 4>& pixel, Rgba colour, double coverage) {
        const double a = colour.a * coverage;
        pixel[0] = colour.r * a + pixel[0] * (1 - a);
        pixel[1] = colour.g * a + pixel[1] * (1 - a);
        pixel[2] = colour.b * a + pixel[2] * (1 - a);
        pixel[3] = a + pixel[3] * (1 - a);
    }

    // The brush is taken at the pixel's centre, as a gradient is painted.
    template <typename Inside>
    void Compose(const Shape& shape, Inside inside, const Brush& brush) {
        ForEachPixel([&](int x, int y, std::array<double, 4>& pixel) {
            const double coverage = Coverage(shape, inside, x, y);
            if (coverage > 0) Over(pixel, brush({x + 0.5, y + 0.5}), coverage);
        });
    }

    int size_;
    std::vector<std::array<double, 4>> pixels_;
};

// --- shapes ----------------------------------------------------------------------------

double SegmentDistance(Vec p, Vec a, Vec b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is where p projects onto the segment, clamped so that points beyond an end measure to that
    // end. For p = (3, 4) and a segment from (0, 0) to (10, 0), t is 0.3 and the distance 4. The
    // ends must differ, since the squared length is the divisor.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Shape Polygon(std::vector<Vec> corners) {
    return [corners = std::move(corners)](Vec p) {
        double nearest = 1e9;
        bool inside = false;
        // j trails i by one corner and starts at the last, so the closing edge is included without
        // repeating the first corner.
        for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const Vec a = corners[j], b = corners[i];
            nearest = std::min(nearest, SegmentDistance(p, a, b));
            // Even-odd rule: each edge crossed by a ray from p towards larger x flips the state.
            // Comparing both ends with the same strict test counts a shared corner once and skips
            // horizontal edges, whose height would make the division fail.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
        return inside ? -nearest : nearest;
    };
}

Shape Box(double left, double top, double width, double height) {
    return Polygon({{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}});
}

Shape Circle(Vec centre, double radius) {
    return [=](Vec p) { return std::hypot(p.x - centre.x, p.y - centre.y) - radius; };
}

// --- brushes ---------------------------------------------------------------------------

Brush Solid(Rgba colour) {
    return [colour](Vec) { return colour; };
}

Rgba Mix(Rgba from, Rgba to, double t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

// Stops at rising positions from 0 to 1; outside them the end colours (padding).
Rgba AtStop(const std::vector<std::pair<double, Rgba>>& stops, double t) {
    // The list must hold at least one stop. Between stops at 0.25 and 0.5, t = 0.3 mixes in 0.2 of
    // the later colour.
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].first) {
            const double span = stops[i].first - stops[i - 1].first;
            return Mix(stops[i - 1].second, stops[i].second, span > 0 ? (t - stops[i - 1].first) / span : 1);
        }
    }
    return stops.back().second;
}

Brush Linear(Vec from, Vec to, std::vector<std::pair<double, Rgba>> stops) {
    return [=](Vec p) {
        // Position along the line from one point to the other, as a fraction of its length;
        // movement across the line changes nothing. From (0, 4) to (0, 9), any point at y = 6.5
        // gets t = 0.5. The two points must differ.
        const double dx = to.x - from.x, dy = to.y - from.y;
        return AtStop(stops, ((p.x - from.x) * dx + (p.y - from.y) * dy) / (dx * dx + dy * dy));
    };
}

Brush Radial(Vec centre, double radius, std::vector<std::pair<double, Rgba>> stops) {
    return [=](Vec p) { return AtStop(stops, std::hypot(p.x - centre.x, p.y - centre.y) / radius); };
}

// Colours round the centre counter-clockwise (on the screen) from the start angle in degrees.
Brush Conical(Vec centre, double startDegrees, std::vector<std::pair<double, Rgba>> stops) {
    return [=](Vec p) {
        // Screen y grows downwards, so it is negated to make angles grow counter-clockwise.
        const double degrees = std::atan2(-(p.y - centre.y), p.x - centre.x) * 180 / kPi;
        // fmod keeps the sign, so negative turns are lifted into 0 to 1. With a start of 30
        // degrees, a point directly to the right has angle 0, giving -1/12 and then 11/12.
        double t = std::fmod((degrees - startDegrees) / 360, 1.0);
        if (t < 0) t += 1;
        return AtStop(stops, t);
    };
}

// --- the pictures ----------------------------------------------------------------------

// A drive seen slightly from above: a light top face, a darker front with a green lamp.
IconRef DrawHardDisk() {
    Picture picture(16);
    const Rgba outline = Colour(70, 78, 90);
    // Corners lie on half pixels so that the straight horizontal and vertical outlines stay sharp.
    const Shape top = Polygon({{3.5, 4.5}, {15.5, 4.5}, {13.5, 9.5}, {0.5, 9.5}});
    picture.Fill(top, Linear({0, 4}, {0, 9}, {{0, Colour(236, 238, 242)}, {1, Colour(196, 200, 208)}}));
    picture.Stroke(top, outline);
    const Shape front = Box(0.5, 9.5, 13, 4);
    picture.Fill(front, Linear({0, 9}, {0, 14}, {{0, Colour(150, 156, 168)}, {1, Colour(104, 110, 122)}}));
    picture.Stroke(front, outline);
    const Shape side = Polygon({{13.5, 9.5}, {15.5, 4.5}, {15.5, 8.5}, {13.5, 13.5}});
    picture.Fill(side, Solid(Colour(90, 96, 108)));
    picture.Stroke(side, outline);
    // Painted last, over the front face. It ends at y = 12.5, so its lower row is only half
    // covered and looks dimmer.
    picture.Fill(Box(10, 11, 2, 1.5), Solid(Colour(40, 220, 60)));
    return picture.ToIcon();
}

// A silver disc with a rainbow sheen and a clear centre hole.
IconRef DrawOpticalDisc() {
    Picture picture(32);
    const Vec centre{16, 16};
    const Shape disc = Circle(centre, 14.5);
    picture.Fill(disc, Radial(centre, 15, {{0, Colour(250, 250, 252)}, {1, Colour(186, 192, 204)}}));
    picture.Stroke(disc, Colour(110, 116, 130));
    // Alpha 110 lets the silver below show through. The first and last stops are equal, so no seam
    // appears where the circle closes at 30 degrees.
    picture.Fill(Circle(centre, 13), Conical(centre, 30,
                                             {{0.00, Colour(255, 170, 200, 110)},
                                              {0.25, Colour(170, 220, 255, 110)},
                                              {0.50, Colour(200, 255, 180, 110)},
                                              {0.75, Colour(255, 240, 160, 110)},
                                              {1.00, Colour(255, 170, 200, 110)}}));
    const Shape hub = Circle(centre, 5);
    picture.Fill(hub, Solid(Colour(222, 226, 234)));
    picture.Stroke(hub, Colour(140, 146, 160));
    // The hole has to come after all painting, since a later Fill would cover it again.
    picture.Clear(Circle(centre, 2.5));
    return picture.ToIcon();
}

}  // namespace

// Drawn on the first call only; later calls return the same icon. Initialisation of a local static
// is thread-safe.
IconRef HardDiskIcon() {
    static const IconRef icon = DrawHardDisk();
    return icon;
}

IconRef OpticalDriveIcon() {
    static const IconRef icon = DrawOpticalDisc();
    return icon;
}

}  // namespace k2f
