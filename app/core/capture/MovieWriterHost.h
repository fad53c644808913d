#pragma once
// MovieWriterHost: what the movie writer asks of the capture manager when it
// starts a file — where clips go, the codec settings recommended for the
// active camera format, and the current capture settings.
//
// Threading: called on the writer's set-up queue (and by whoever asks the
// writer for its settings); implementations answer from any thread.

#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

class UserSettings;

class MovieWriterHost {
public:
    virtual ~MovieWriterHost() = default;

    // The clips folder; nothing when it cannot be made.
    virtual std::optional<std::string> recordedClipsDircetory() = 0;
    // The video output settings (keys of CaptureSettingsKeys.h) recommended
    // for the active format with `codec`; null when there are none.
    virtual Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) = 0;
    // A copy of the current settings that the writer may keep and read on
    // its queues; null when there are none.
    virtual std::shared_ptr<UserSettings> currentSettings() = 0;
};
