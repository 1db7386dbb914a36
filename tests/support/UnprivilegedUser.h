#pragma once

#include <functional>

namespace velorama::testing {

// Runs `body` as a user who cannot read another user's private files. Root
// reads every file, so when the tests run as root (as CI does) the body runs in
// a forked child that first drops to the user `nobody`; otherwise it runs here.
// Returns false when the body recorded a test failure, or the child could not
// drop its rights or died; the child's failures are printed as they happen.
bool runAsUnprivilegedUser(const std::function<void()>& body);

} // namespace velorama::testing
