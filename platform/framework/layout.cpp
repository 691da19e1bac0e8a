/*
 * Works out where controls land after the window's content area is resized. FollowResize applies
 * the lock-edge rule on each axis. ResizeLayout solves each entry after its container and stores
 * each result, so a control follows its container's actual change rather than the window's.
 */
#include "platform/framework/layout.h"

#include <functional>

namespace fw {
namespace {

void Follow(int& pos, int& size, bool near_lock, bool far_lock, int delta_pos, int delta_size) {
  pos += delta_pos;
  if (near_lock && far_lock) {
    size += delta_size;
  } else if (far_lock) {
    // Locked at the far edge only: a control at left 100 with dw 20 moves to 120 and keeps its
    // distance to the right edge.
    pos += delta_size;
  }
}

}  // namespace

Rect FollowResize(const Rect& rect, const LockEdges& locks, int dx, int dy, int dw, int dh) {
  Rect r = rect;
  Follow(r.left, r.width, locks.left, locks.right, dx, dw);
  Follow(r.top, r.height, locks.top, locks.bottom, dy, dh);
  return r;
}

std::vector<Rect> ResizeLayout(const std::vector<LayoutEntry>& entries, int dw, int dh) {
  const int n = static_cast<int>(entries.size());
  std::vector<Rect> result(n);
  std::vector<int> state(n, 0);  // 0 open, 1 in progress, 2 done
  std::function<void(int)> solve = [&](int i) {
    state[i] = 1;
    int c = entries[i].container;
    int dx = 0, dy = 0, cw = dw, ch = dh;
    // An invalid or self index, or a container still in progress (a cycle), leaves the entry
    // following the window's change.
    if (c >= 0 && c < n && c != i && state[c] != 1) {
      if (state[c] == 0) solve(c);
      const Rect& before = entries[c].rect;
      const Rect& after = result[c];
      dx = after.left - before.left;
      dy = after.top - before.top;
      cw = after.width - before.width;
      ch = after.height - before.height;
    }
    result[i] = FollowResize(entries[i].rect, entries[i].locks, dx, dy, cw, ch);
    state[i] = 2;
  };
  for (int i = 0; i < n; ++i) {
    if (state[i] == 0) solve(i);
  }
  return result;
}

}  // namespace fw
