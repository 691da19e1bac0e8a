// Lock edges: how a control follows a change of the size of what contains it.
// Pure functions, so the rule can be tested without a window.
#pragma once

#include <vector>

namespace fw {

// A rectangle in window coordinates (content area, origin top left).
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct LockEdges {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool operator==(const LockEdges&) const = default;
};

// The new rectangle of a control whose container moved by (dx, dy) and changed its
// size by (dw, dh). Per axis: the control first moves with its container; locked at
// both edges it takes the size change; locked at the far edge (right, bottom) only it
// moves by it; otherwise it keeps its place in the container and its size.
Rect FollowResize(const Rect& rect, const LockEdges& locks, int dx, int dy, int dw, int dh);

// One control of a window for ResizeLayout.
struct LayoutEntry {
  Rect rect;
  LockEdges locks;
  int container = -1;  // index of the containing entry; -1 for the window itself
};

// The rectangles of all entries after the window's content area changed its size by
// (dw, dh). Containers may come in any order; a cycle is treated as the window.
std::vector<Rect> ResizeLayout(const std::vector<LayoutEntry>& entries, int dw, int dh);

}  // namespace fw
