// Screen geometry in points, top-left origin, with the platform's rectangle semantics.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolka::platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;  // exact, as CGRectEqualToRect

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  bool isFinite() const {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height);
  }
  // Half-open: the max edges are outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // Inclusive: equal rectangles contain each other.
  bool contains(const Rect& r) const {
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  // CGRectIntersectsRect: the areas overlap, so rectangles that only touch do not intersect.
  bool intersects(const Rect& r) const {
    return size.width > 0 && size.height > 0 && r.size.width > 0 && r.size.height > 0 && r.minX() < maxX() &&
           minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
  }
};

// The common part of two rectangles; none when they do not overlap.
inline std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  const double left = std::max(a.minX(), b.minX());
  const double top = std::max(a.minY(), b.minY());
  const double right = std::min(a.maxX(), b.maxX());
  const double bottom = std::min(a.maxY(), b.maxY());
  if (!(right > left && bottom > top)) return std::nullopt;
  return Rect{{left, top}, {right - left, bottom - top}};
}

}  // namespace tolka::platform
