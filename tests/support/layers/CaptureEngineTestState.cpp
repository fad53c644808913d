// Linked into the test binaries that reach the capture manager: a manager a
// test installed goes when it ends.
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    TestEnvironment::addRestorer([] { VideoCaptureSessionManager::setSharedManager(nullptr); });
    return true;
}();

}
