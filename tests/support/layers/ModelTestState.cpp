// Linked into the test binaries of the settings model and above: a shared
// accessor with nothing installed stops the test instead of making a real
// engine, and what a test installed (with its edited settings) goes when it ends.
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/SharedInstance.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    SharedInstances::mustBeInstalled = true;
    TestEnvironment::addRestorer([] { ModelEnvironment::install({}); });
    return true;
}();

}
