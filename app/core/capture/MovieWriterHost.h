#pragma once
// MovieWriterHost: what the movie writer asks of the capture manager when it
// starts a file — where clips go, the codec settings recommended for the
// active camera format, and the capture plan last applied to the camera.
//
// Threading: called on the writer's set-up queue (and by whoever asks the
// writer for its settings); implementations answer from any thread.

#include "app/core/model/CapturePlan.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class MovieWriterHost {
public:
    virtual ~MovieWriterHost() = default;

    // The clips folder; nothing when it cannot be made.
    virtual std::optional<std::string> recordedClipsDircetory() = 0;
    // The video output settings (keys of CaptureSettingsKeys.h) recommended
    // for the active format with `codec`; null when there are none.
    virtual Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) = 0;
    // The plan the camera runs with (its settings are the writer's own
    // copy); none before settings were first applied.
    virtual std::optional<CapturePlan> appliedPlan() = 0;
};
