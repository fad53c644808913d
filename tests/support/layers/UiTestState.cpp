// Linked into the test binaries that reach the views: the screen a backend or
// a fixture sized and scaled is put back, so that every test draws at the
// scale it starts with.
#include "platform/ui/Screen.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    TestEnvironment::addRestorer([] { Screen::main().resetForTesting(); });
    return true;
}();

}
