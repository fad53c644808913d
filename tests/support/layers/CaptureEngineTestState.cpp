// Linked into the test binaries that reach the capture manager: a manager a
// test installed goes when it ends.  Auto's codec follows the load of the
// machine the tests run on; they see a quiet one unless they set a load.
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    MachineLoad::shared().setOthersShareForTesting(0.0);
    TestEnvironment::addRestorer([] {
        VideoCaptureSessionManager::setSharedManager(nullptr);
        MachineLoad::shared().setOthersShareForTesting(0.0);
    });
    return true;
}();

}
