// Linked into the test binaries that reach the capture devices: each test
// starts on fresh simulated devices, and one that leaves a camera streaming fails.
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "tests/support/TestEnvironment.h"

namespace {

const bool registered = [] {
    TestEnvironment::addLeftRunningCheck([] {
        std::string streaming;
        for (auto& device : CaptureDeviceRegistry::shared().devices())
            if (device->isStreaming())
                streaming += (streaming.empty() ? "the device " : ", ") + device->uniqueID();
        return streaming;
    });
    TestEnvironment::addRestorer([] { CaptureDeviceRegistry::shared().resetToDefaults(); });
    return true;
}();

}
