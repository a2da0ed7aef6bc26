// Internal to the transitions: the shaped regions the clipped effects reveal through.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/region.h"

// Stripes of size s (10 or 20) with period 2s, grown by amount a along x (rows) and b along y
// (columns), each up to twice the side: the first half fills the even stripes, the second the odd.
// Mode 0 leaves that direction out.
void StripeRegion(Region& rgn, int a, int b, int W, int H, int Grain, int rowMode, int columnMode, int s);

// Strips 5 pixels apart whose ends are jittered with the process-wide generator.
void ShredRegion(Region& rgn, int X, int Y, int W, int H, int rowMode, int columnMode);

// A solid front with a fringe of random square cells ahead of it.
void SpeckleRegion(Region& rgn, int X, int Y, int W, int H, int rowMode, int columnMode);

void TriangleRegion(Region& rgn, RegionPoint a, RegionPoint b, RegionPoint c);

// The fan from the centre through n arc points at a0, a0 + (a1 - a0) / n, ..., one step short of a1.
void PieRegion(Region& rgn, int x, int y, int r, long double a0, long double a1, int n);

// The arc points PieRegion uses, centre first (n + 1 points).
void PiePoints(std::vector<RegionPoint>& points, int x, int y, int r, long double a0, long double a1, int n);

// Turns the points about (cx, cy) by `angle` radians, clockwise on screen.
void RotatePoints(RegionPoint* points, size_t count, int cx, int cy, long double angle);
