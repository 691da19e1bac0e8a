// For test programs outside platform/: starts the toolkit headless once, without
// touching the desktop (message boxes and URL opening are swallowed), so tests can
// drive windows through the layer alone.
#pragma once

namespace fw {

// Idempotent. Call from a test environment's SetUp before any window is made.
void StartToolkitForTests();

}  // namespace fw
