/*
 * Connects a microphone to an audio output for monitoring. `start` opens the output in the
 * microphone's own format, then starts the microphone with a callback that enqueues each buffer on
 * the output; `stop` stops the input and closes the output. One mutex serialises both around the
 * running flag, and the destructor stops a running engine.
 */
#include "platform/audio/AudioEngine.h"

#include "platform/audio/AlsaAudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedMicrophone.h"

std::shared_ptr<AudioEngine> AudioEngine::create()
{
    auto microphone = SimulatedMicrophone::create({}, AudioSession::sharedInstance());
    return create(microphone.releaseValue(), AlsaAudioOutput::create());
}

std::shared_ptr<AudioEngine> AudioEngine::create(std::shared_ptr<Microphone> input, std::shared_ptr<AudioOutput> output)
{
    if (!input || !output)
        return nullptr;
    return std::shared_ptr<AudioEngine>(new AudioEngine(std::move(input), std::move(output)));
}

AudioEngine::AudioEngine(std::shared_ptr<Microphone> input, std::shared_ptr<AudioOutput> output)
    : m_input(std::move(input))
    , m_output(std::move(output))
{
}

AudioEngine::~AudioEngine()
{
    stop();
}

ErrorOr<void> AudioEngine::start()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        return {};
    // The output is opened before the input starts, so the first buffers do not reach a closed
    // output that would drop them.
    if (auto opened = m_output->open(m_input->format()); opened.isError())
        return opened.error();
    // The callback holds only a weak reference, so buffers arriving after the output is released
    // are ignored instead of keeping it alive.
    std::weak_ptr<AudioOutput> output = m_output;
    auto started = m_input->start([output](const std::shared_ptr<SampleBuffer>& buffer) {
        if (auto target = output.lock())
            target->enqueue(*buffer);
    });
    if (started.isError()) {
        // Closing here leaves the engine stopped, as it was before the call.
        m_output->close();
        return started.error();
    }
    m_running = true;
    return {};
}

void AudioEngine::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return;
    m_input->stop();
    m_output->close();
    m_running = false;
}

bool AudioEngine::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}
