#pragma once
// AudioEngine: headphone monitoring — a microphone played straight to an
// output.  The connection takes the microphone's own format (rate, channels,
// sample type), so nothing is resampled or remixed on the way and a mono or
// stereo input is heard as it is.  The engine is the microphone's one consumer
// while it runs.
//
// Threading: start and stop from one thread at a time (main in the app);
// buffers flow on the microphone's queue.

#include "platform/audio/AudioOutput.h"
#include "platform/audio/Microphone.h"

#include <memory>
#include <mutex>

class AudioEngine {
public:
    // The shared audio session's simulated microphone played on the sound device.
    static std::shared_ptr<AudioEngine> create();
    static std::shared_ptr<AudioEngine> create(std::shared_ptr<Microphone> input, std::shared_ptr<AudioOutput> output);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // The format audio flows in from input to output.
    AudioStreamFormat inputFormat() const { return m_input->format(); }

    // Fails, leaving the engine stopped, when the output cannot be opened (no
    // sound device) or the input cannot start.
    ErrorOr<void> start();
    void stop();
    bool isRunning() const;

private:
    AudioEngine(std::shared_ptr<Microphone> input, std::shared_ptr<AudioOutput> output);

    const std::shared_ptr<Microphone> m_input;
    const std::shared_ptr<AudioOutput> m_output;
    mutable std::mutex m_mutex; // guards m_running and serialises start/stop
    bool m_running = false;
};
