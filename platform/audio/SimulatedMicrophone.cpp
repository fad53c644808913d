#include "platform/audio/SimulatedMicrophone.h"

#include "platform/audio/AudioSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

Error invalidConfiguration(const std::string& what)
{
    return Error(AudioErrorDomain, AudioErrorInvalidFormat, "The simulated microphone cannot " + what + ".");
}

double amplitudeOf(double decibels)
{
    return std::isfinite(decibels) ? std::pow(10.0, decibels / 20.0) : 0.0;
}

// A buffer late by more than this has its missed audio dropped rather than
// delivered in a burst (a stalled process, a clock that jumped).
constexpr double maximumLagSeconds = 1.0;

}

ErrorOr<std::shared_ptr<SimulatedMicrophone>> SimulatedMicrophone::create(
    Configuration configuration, std::shared_ptr<AudioSession> session)
{
    auto& c = configuration;
    if (!(c.sampleRate >= 8000 && c.sampleRate <= 192000) || c.sampleRate != std::floor(c.sampleRate))
        return invalidConfiguration("record at " + std::to_string(c.sampleRate) + " Hz");
    if (c.channelCount != 1 && c.channelCount != 2)
        return invalidConfiguration("record " + std::to_string(c.channelCount) + " channels");
    if (c.framesPerBuffer < 16 || c.framesPerBuffer > c.sampleRate)
        return invalidConfiguration("deliver buffers of " + std::to_string(c.framesPerBuffer) + " frames");
    if (!(c.toneFrequency > 0 && c.toneFrequency < c.sampleRate / 2))
        return invalidConfiguration("make a tone of " + std::to_string(c.toneFrequency) + " Hz");
    // A tone's peak is 3 dB above its RMS; above -3 dBFS it would clip.
    if (std::isnan(c.toneLevel) || c.toneLevel > -3 || std::isnan(c.noiseLevel) || c.noiseLevel > -3)
        return invalidConfiguration("make levels above -3 dBFS");
    return std::shared_ptr<SimulatedMicrophone>(new SimulatedMicrophone(configuration, std::move(session)));
}

SimulatedMicrophone::SimulatedMicrophone(Configuration configuration, std::shared_ptr<AudioSession> session)
    : m_configuration(configuration)
    , m_session(session)
    , m_hasSession(session != nullptr)
    , m_queue(DispatchQueue::createSerial("org.skelliper.audio.microphone"))
{
}

SimulatedMicrophone::~SimulatedMicrophone()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    ++m_generation;
}

AudioStreamFormat SimulatedMicrophone::format() const
{
    return { m_configuration.sampleRate, m_configuration.channelCount, m_configuration.sampleFormat };
}

ErrorOr<void> SimulatedMicrophone::start(Handler handler)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
        if (m_running)
            return {};
        m_running = true;
        generation = ++m_generation;
        m_startInstant = Clock::current().now();
        m_framesDelivered = 0;
    }
    scheduleNext(generation);
    return {};
}

void SimulatedMicrophone::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        ++m_generation;
        m_handler = nullptr;
    }
    // A delivery already under way finishes before stop returns.
    if (!m_queue->isCurrent())
        m_queue->sync([] {});
}

bool SimulatedMicrophone::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void SimulatedMicrophone::setGain(float gain)
{
    if (gain >= 0.0f && gain <= 1.0f)
        m_gain.store(gain);
}

double SimulatedMicrophone::currentGain() const
{
    if (!m_hasSession)
        return m_gain.load();
    auto session = m_session.lock();
    if (!session || session->recordPermission() == AudioSessionRecordPermission::Denied)
        return 0;
    return session->inputGain();
}

void SimulatedMicrophone::scheduleNext(std::uint64_t generation)
{
    Clock::Instant deadline;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
        deadline = m_startInstant
            + Clock::fromSeconds((m_framesDelivered + m_configuration.framesPerBuffer) / m_configuration.sampleRate);
    }
    auto delay = std::max(Clock::Duration::zero(), deadline - Clock::current().now());
    std::weak_ptr<SimulatedMicrophone> weak = weak_from_this();
    m_queue->after(delay, [weak, generation] {
        if (auto self = weak.lock())
            self->deliver(generation);
    });
}

void SimulatedMicrophone::deliver(std::uint64_t generation)
{
    Handler handler;
    std::shared_ptr<SampleBuffer> buffer;
    double gain = currentGain();
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || generation != m_generation)
            return;
        auto rate = m_configuration.sampleRate;
        auto perBuffer = m_configuration.framesPerBuffer;
        auto heard = static_cast<std::int64_t>(Clock::toSeconds(Clock::current().now() - m_startInstant) * rate);
        if (heard - (m_framesDelivered + perBuffer) > static_cast<std::int64_t>(maximumLagSeconds * rate))
            m_framesDelivered = heard / perBuffer * perBuffer - perBuffer;
        buffer = makeBuffer(m_framesDelivered, gain);
        m_framesDelivered += perBuffer;
        handler = m_handler;
    }
    if (handler && buffer)
        handler(buffer);
    scheduleNext(generation);
}

std::shared_ptr<SampleBuffer> SimulatedMicrophone::makeBuffer(std::int64_t firstFrame, double gain)
{
    auto& c = m_configuration;
    double scale = gain * 2.0;
    // RMS of a sine is its amplitude over √2; of uniform noise in [-a, a], a over √3.
    double toneAmplitude = amplitudeOf(c.toneLevel) * std::numbers::sqrt2 * scale;
    double noiseAmplitude = amplitudeOf(c.noiseLevel) * std::sqrt(3.0) * scale;
    std::uniform_real_distribution<double> noise(-1.0, 1.0);

    auto format = this->format();
    std::vector<std::uint8_t> data(static_cast<size_t>(c.framesPerBuffer) * format.bytesPerFrame());
    auto* out = data.data();
    double step = 2.0 * std::numbers::pi * c.toneFrequency / c.sampleRate;
    for (int i = 0; i < c.framesPerBuffer; ++i) {
        double tone = toneAmplitude * std::sin(step * static_cast<double>(firstFrame + i));
        for (int channel = 0; channel < c.channelCount; ++channel) {
            double s = std::clamp(tone + noiseAmplitude * noise(m_noise), -1.0, 1.0);
            if (c.sampleFormat == AudioSampleFormat::Int16) {
                auto v = static_cast<std::int16_t>(std::lround(s * 32767.0));
                std::memcpy(out, &v, sizeof v);
                out += sizeof v;
            } else {
                auto v = static_cast<float>(s);
                std::memcpy(out, &v, sizeof v);
                out += sizeof v;
            }
        }
    }
    auto time = Time::withSeconds(Clock::toSeconds(m_startInstant), static_cast<std::int32_t>(c.sampleRate))
        + Time(firstFrame, static_cast<std::int32_t>(c.sampleRate));
    return SampleBuffer::createAudio(format, std::move(data), time);
}
