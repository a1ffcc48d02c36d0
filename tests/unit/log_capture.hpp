// Collects the lines of the diagnostic log, so that tests can check what was written.
#pragma once

#include <string>
#include <vector>

namespace plotloom::test {

// Installs the collector; called once, by the test runner's main.
void installLogCapture();

// The diagnostic lines written since the last clear, in order.
std::vector<std::string>& capturedLog();

}  // namespace plotloom::test
