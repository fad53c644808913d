#include "platform/audio/SimulatedMicrophone.h"

#include "platform/audio/AudioSession.h"
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <numbers>
#include <random>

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

// One run of the microphone, from start to stop, shared by the microphone and
// the run's thread so that a handler may stop its own microphone (the thread
// then detaches and ends on its own).
class SimulatedMicrophone::Run {
public:
    Run(Configuration configuration, std::weak_ptr<AudioSession> session, bool hasSession,
        std::shared_ptr<std::atomic<float>> gain, Handler handler)
        : m_configuration(configuration)
        , m_session(std::move(session))
        , m_hasSession(hasSession)
        , m_gain(std::move(gain))
        , m_handler(std::move(handler))
        , m_startInstant(Clock::current().now())
    {
    }

    void setHandler(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    void requestStop()
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_handler = nullptr;
        m_cv.notify_all();
    }

    // A virtual clock waits in short slices, and a wake-up that crosses the
    // end of one may be reported as a timeout and lost: repeat it until the
    // thread has left its loop.
    void waitUntilFinished()
    {
        std::unique_lock lock(m_mutex);
        while (!m_finished) {
            m_cv.notify_all();
            m_finishedCv.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    // The thread's body.  The starter began an Activity for it; waiting on the
    // clock releases it, so a test loop can move a virtual clock to our deadline.
    void main()
    {
        Activity::enterThread();
        std::unique_lock lock(m_mutex);
        auto rate = m_configuration.sampleRate;
        auto perBuffer = m_configuration.framesPerBuffer;
        while (!m_stop) {
            auto clock = Clock::currentShared();
            auto now = clock->now();
            auto deadline = m_startInstant + Clock::fromSeconds((m_framesDelivered + perBuffer) / rate);
            if (now < deadline) {
                clock->waitUntil(lock, m_cv, deadline);
                continue;
            }
            auto heard = static_cast<std::int64_t>(Clock::toSeconds(now - m_startInstant) * rate);
            if (heard - (m_framesDelivered + perBuffer) > static_cast<std::int64_t>(maximumLagSeconds * rate))
                m_framesDelivered = heard / perBuffer * perBuffer - perBuffer;
            auto firstFrame = m_framesDelivered;
            m_framesDelivered += perBuffer;
            auto handler = m_handler;
            lock.unlock();
            auto buffer = makeBuffer(firstFrame, currentGain());
            if (handler && buffer)
                handler(buffer);
            lock.lock();
        }
        m_finished = true;
        m_finishedCv.notify_all();
        lock.unlock();
        Activity::leaveThread();
        Activity::end();
    }

private:
    double currentGain() const
    {
        if (!m_hasSession)
            return m_gain->load();
        auto session = m_session.lock();
        if (!session || session->recordPermission() == AudioSessionRecordPermission::Denied)
            return 0;
        return session->inputGain();
    }

    std::shared_ptr<SampleBuffer> makeBuffer(std::int64_t firstFrame, double gain);

    const Configuration m_configuration;
    const std::weak_ptr<AudioSession> m_session;
    const bool m_hasSession;
    const std::shared_ptr<std::atomic<float>> m_gain;
    std::minstd_rand m_noise { 20240601 }; // the run's thread only

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_cv;
    std::condition_variable m_finishedCv;
    bool m_stop = false;
    bool m_finished = false; // the thread has left its loop
    Handler m_handler;
    const Clock::Instant m_startInstant;
    std::int64_t m_framesDelivered = 0;
};

SimulatedMicrophone::SimulatedMicrophone(Configuration configuration, std::shared_ptr<AudioSession> session)
    : m_configuration(configuration)
    , m_session(session)
    , m_hasSession(session != nullptr)
    , m_gain(std::make_shared<std::atomic<float>>(0.5f))
{
}

SimulatedMicrophone::~SimulatedMicrophone()
{
    stop();
}

AudioStreamFormat SimulatedMicrophone::format() const
{
    return { m_configuration.sampleRate, m_configuration.channelCount, m_configuration.sampleFormat };
}

ErrorOr<void> SimulatedMicrophone::start(Handler handler)
{
    std::lock_guard lock(m_mutex);
    if (m_run) {
        m_run->setHandler(std::move(handler));
        return {};
    }
    m_run = std::make_shared<Run>(m_configuration, m_session, m_hasSession, m_gain, std::move(handler));
    // Counted from here, not from when the thread gets going, so a test loop
    // cannot move the clock past the first buffer before the thread waits for it.
    Activity::begin();
    m_thread = std::thread([run = m_run] { run->main(); });
    return {};
}

void SimulatedMicrophone::stop()
{
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        run = std::move(m_run);
        thread = std::move(m_thread);
    }
    if (!run)
        return;
    run->requestStop();
    // A delivery already under way finishes before stop returns, unless we are it.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        run->waitUntilFinished();
        thread.join();
    }
}

bool SimulatedMicrophone::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_run != nullptr;
}

void SimulatedMicrophone::setGain(float gain)
{
    if (gain >= 0.0f && gain <= 1.0f)
        m_gain->store(gain);
}

std::shared_ptr<SampleBuffer> SimulatedMicrophone::Run::makeBuffer(std::int64_t firstFrame, double gain)
{
    auto& c = m_configuration;
    double scale = gain * 2.0;
    // RMS of a sine is its amplitude over √2; of uniform noise in [-a, a], a over √3.
    double toneAmplitude = amplitudeOf(c.toneLevel) * std::numbers::sqrt2 * scale;
    double noiseAmplitude = amplitudeOf(c.noiseLevel) * std::sqrt(3.0) * scale;
    std::uniform_real_distribution<double> noise(-1.0, 1.0);

    AudioStreamFormat format { c.sampleRate, c.channelCount, c.sampleFormat };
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
