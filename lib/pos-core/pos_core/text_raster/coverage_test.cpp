#include "pos_core/text_raster/coverage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pos_core::text_raster {
namespace {

void polygon(Coverage& c, std::initializer_list<Point> points) {
  const Point* prev = nullptr;
  for (const Point& p : points) {
    if (prev) c.line(*prev, p);
    prev = &p;
  }
  c.line(*prev, *points.begin());
}

float at(const Coverage& c, std::uint32_t x, std::uint32_t y) { return c.coverage()[y * c.width() + x]; }

TEST(Coverage, WholeCellsOfASquare) {
  Coverage c(5, 5);
  polygon(c, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_NEAR(std::abs(at(c, x, y)), inside ? 1.0f : 0.0f, 1e-5f) << x << "," << y;
    }
  int black = 0;
  c.for_each_black([&](std::size_t) { ++black; });
  EXPECT_EQ(black, 4);
}

TEST(Coverage, PartialCellsAndTheThreshold) {
  Coverage c(4, 1);
  // Covers half of cell 0, all of cell 1 and a quarter of cell 2.
  polygon(c, {{0.5f, 0}, {2.25f, 0}, {2.25f, 1}, {0.5f, 1}});
  EXPECT_NEAR(std::abs(at(c, 0, 0)), 0.5f, 1e-5f);
  EXPECT_NEAR(std::abs(at(c, 1, 0)), 1.0f, 1e-5f);
  EXPECT_NEAR(std::abs(at(c, 2, 0)), 0.25f, 1e-5f);
  EXPECT_NEAR(at(c, 3, 0), 0.0f, 1e-5f);
  std::vector<std::size_t> black;
  c.for_each_black([&](std::size_t i) { black.push_back(i); });
  EXPECT_EQ(black, (std::vector<std::size_t>{0, 1}));  // 0.5 counts as black
}

TEST(Coverage, DirectionOnlyChangesTheSign) {
  Coverage cw(4, 4), ccw(4, 4);
  polygon(cw, {{0.3f, 0.2f}, {3.1f, 0.7f}, {2.4f, 3.6f}});
  polygon(ccw, {{0.3f, 0.2f}, {2.4f, 3.6f}, {3.1f, 0.7f}});
  const auto a = cw.coverage(), b = ccw.coverage();
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], -b[i], 1e-5f);
}

TEST(Coverage, CurvesCoverTheirArea) {
  // A circle of radius 10 from four cubic arcs.
  Coverage c(24, 24);
  const float k = 0.5523f * 10, cx = 12, cy = 12, r = 10;
  c.cubic({cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r});
  c.cubic({cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy});
  c.cubic({cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r});
  c.cubic({cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy});
  float area = 0;
  for (float v : c.coverage()) area += std::abs(v);
  EXPECT_NEAR(area, std::numbers::pi_v<float> * r * r, 2.0f);

  Coverage q(24, 24);  // a lens of two quadratic arcs
  q.quad({2, 12}, {12, 2}, {22, 12});
  q.quad({22, 12}, {12, 22}, {2, 12});
  float lens = 0;
  for (float v : q.coverage()) lens += std::abs(v);
  EXPECT_NEAR(lens, 2 * (2.0f / 3.0f) * 20 * 5, 1.5f);  // two parabolic segments, chord 20, height 5
}

TEST(Coverage, ClippedShapesDoNotLeak) {
  // A square reaching past every edge: the cells it covers are full up to
  // the spare last column, and nothing spills into rows it does not cross.
  Coverage c(4, 4);
  polygon(c, {{-3, 1}, {9, 1}, {9, 9}, {-3, 9}});
  for (std::uint32_t x = 0; x < 4; ++x) {
    EXPECT_NEAR(at(c, x, 0), 0.0f, 1e-5f);
    for (std::uint32_t y = 1; y < 4; ++y)
      EXPECT_NEAR(std::abs(at(c, x, y)), x < 3 ? 1.0f : 0.0f, 1e-4f) << x << "," << y;
  }
  Coverage n(3, 3);
  n.line({NAN, 0}, {1, 2});
  n.line({0, 0}, {1, 1e-30f});
  for (float v : n.coverage()) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

}  // namespace
}  // namespace pos_core::text_raster
