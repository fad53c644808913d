#pragma once
// AudioSessionBackend: what the audio session stands on — the device's ports,
// the routing policy and the session's settings.  The simulated backend is the
// default; a sound-server backend can take its place without the session or
// its users changing.
//
// Threading: every operation is safe from any thread.  The listener's
// callbacks run on the thread that made the change, after the backend's own
// lock is released, so they may call back into the backend.

#include "platform/audio/AudioSessionRouteDescription.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class AudioSessionBackend {
public:
    struct Listener {
        std::function<void(AudioSessionRouteChangeReason)> routeDidChange;
        std::function<void(float)> inputGainDidChange;
        std::function<void(float)> outputVolumeDidChange;
    };

    virtual ~AudioSessionBackend() = default;

    // One listener: the session that owns this backend.
    virtual void setListener(Listener listener) = 0;

    virtual ErrorOr<void> setCategory(AudioSessionCategory category, unsigned options) = 0;
    virtual AudioSessionCategory category() const = 0;
    virtual unsigned categoryOptions() const = 0;
    virtual ErrorOr<void> setMode(AudioSessionMode mode) = 0;
    virtual AudioSessionMode mode() const = 0;
    virtual ErrorOr<void> setActive(bool active) = 0;
    virtual bool isActive() const = 0;

    virtual AudioSessionRecordPermission recordPermission() const = 0;
    // Asks the user once; later calls answer with the stored decision.
    virtual void requestRecordPermission(std::function<void(bool granted)> completion) = 0;

    virtual AudioSessionRouteDescription currentRoute() const = 0;
    virtual std::vector<AudioSessionPortDescription> availableInputs() const = 0;
    virtual std::optional<AudioSessionPortDescription> preferredInput() const = 0;
    // nullopt clears the preference.
    virtual ErrorOr<void> setPreferredInput(const std::optional<std::string>& portUID) = 0;
    virtual ErrorOr<void> setPreferredDataSource(const std::string& portUID, std::optional<std::int64_t> dataSourceID)
        = 0;
    virtual ErrorOr<void> setPreferredPolarPattern(
        const std::string& portUID, std::int64_t dataSourceID, std::optional<AudioSessionPolarPattern> pattern)
        = 0;

    // Every output that audio could be sent to now, in plug order.
    virtual std::vector<AudioSessionPortDescription> availableOutputs() const = 0;
    // nullopt clears the preference.
    virtual ErrorOr<void> setPreferredOutput(const std::optional<std::string>& portUID) = 0;

    virtual bool isInputGainSettable() const = 0;
    virtual float inputGain() const = 0;
    virtual ErrorOr<void> setInputGain(float gain) = 0;
    virtual float outputVolume() const = 0;
    // 0...1; values outside are clamped, NaN is refused.
    virtual ErrorOr<void> setOutputVolume(float volume) = 0;
};
