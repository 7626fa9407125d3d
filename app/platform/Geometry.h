#pragma once
// Float geometry of the views: points, sizes and rectangles in 32-bit floats with the origin at the
// lower left and y upwards (unless a view says it is flipped). Plain values; any thread.

#include <algorithm>

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}

    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    float width() const { return size.width; }
    float height() const { return size.height; }
    // A rectangle with zero or negative width or height is empty: it covers no area.
    bool isEmpty() const { return !(size.width > 0.0f) || !(size.height > 0.0f); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The union of two rectangles: an empty rectangle contributes nothing, and the union of two empty
// rectangles is the zero rectangle.
inline Rect unionRect(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b.isEmpty() ? Rect() : b;
    if (b.isEmpty()) return a;
    float x0 = std::min(a.minX(), b.minX());
    float y0 = std::min(a.minY(), b.minY());
    float x1 = std::max(a.maxX(), b.maxX());
    float y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Whether two non-empty rectangles share some area (touching edges do not count).
inline bool intersectsRect(const Rect& a, const Rect& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Whether the point lies inside the rectangle, counting the lower and left edges only.
inline bool pointInRect(const Point& p, const Rect& r) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

inline Rect offsetRect(const Rect& r, float dx, float dy) {
    return Rect(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Size& s) { return os << "(" << s.width << " x " << s.height << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << "{" << r.origin << ", " << r.size << "}"; }
