#pragma once
// SimulatedMicrophone: the default microphone — a sine tone with white noise
// at known levels, so that meters and recordings can be checked against them.
// Buffers come in real time on the current Clock (on the virtual clock in
// tests): a buffer of `framesPerBuffer` frames is delivered when its last
// frame has been "heard", stamped with the clock time of its first frame.
//
// Gain: the level is the configured one at an input gain of 0.5; the gain
// scales the amplitude linearly (gain 1 is +6 dB, gain 0 is silence).  With a
// session, the session's input gain applies; while the session's record
// permission is denied the microphone delivers silence, as a real one would.
//
// Threading: see Microphone.  Each run has a thread of its own that `stop`
// joins, so nothing of a stopped microphone is left waiting on the clock.

#include "platform/audio/Microphone.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class AudioSession;

class SimulatedMicrophone final : public Microphone {
public:
    struct Configuration {
        double sampleRate = 48000; // 8 to 192 kHz; the camera records 44.1 or 48 kHz
        int channelCount = 1; // 1 or 2
        AudioSampleFormat sampleFormat = AudioSampleFormat::Float32;
        int framesPerBuffer = 1024;
        double toneFrequency = 1000; // Hz, below half the sample rate
        double toneLevel = -20; // dBFS RMS of the tone at gain 0.5
        double noiseLevel = -60; // dBFS RMS of the noise at gain 0.5; -inf for none
    };

    // Fails with an Error for a format or level it cannot make.
    static ErrorOr<std::shared_ptr<SimulatedMicrophone>> create(
        Configuration configuration, std::shared_ptr<AudioSession> session = nullptr);
    ~SimulatedMicrophone() override;

    AudioStreamFormat format() const override;
    ErrorOr<void> start(Handler handler) override;
    void stop() override;
    bool isRunning() const override;

    const Configuration& configuration() const { return m_configuration; }
    // The gain used without a session; 0...1, 0.5 by default.
    void setGain(float gain);

private:
    class Run;

    SimulatedMicrophone(Configuration configuration, std::shared_ptr<AudioSession> session);

    const Configuration m_configuration;
    const std::weak_ptr<AudioSession> m_session;
    const bool m_hasSession;
    const std::shared_ptr<std::atomic<float>> m_gain;

    mutable std::mutex m_mutex; // guards m_run and m_thread
    std::shared_ptr<Run> m_run; // the run under way, shared with its thread
    std::thread m_thread;
};
