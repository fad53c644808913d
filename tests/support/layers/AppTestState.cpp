// Linked into the test binaries that reach the assembled app: an environment
// a test installed goes when it ends.
#include "app/recorder/AppEnvironment.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    TestEnvironment::addRestorer([] { AppEnvironment::install(nullptr); });
    return true;
}();

}
