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
// Threading: see Microphone; buffers are made and handed over on the
// microphone's own serial queue.

#include "platform/audio/Microphone.h"
#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>

class AudioSession;

class SimulatedMicrophone final : public Microphone, public std::enable_shared_from_this<SimulatedMicrophone> {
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
    SimulatedMicrophone(Configuration configuration, std::shared_ptr<AudioSession> session);
    void scheduleNext(std::uint64_t generation);
    void deliver(std::uint64_t generation);
    std::shared_ptr<SampleBuffer> makeBuffer(std::int64_t firstFrame, double gain);
    double currentGain() const;

    const Configuration m_configuration;
    std::weak_ptr<AudioSession> m_session;
    const bool m_hasSession;
    std::shared_ptr<DispatchQueue> m_queue;
    std::atomic<float> m_gain { 0.5f };

    mutable std::mutex m_mutex; // guards everything below
    Handler m_handler;
    bool m_running = false;
    std::uint64_t m_generation = 0; // bumped by start and stop; stale deliveries see a different one
    Clock::Instant m_startInstant {};
    std::int64_t m_framesDelivered = 0;
    std::minstd_rand m_noise { 20240601 };
};
