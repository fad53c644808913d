#include "platform/audio/AlsaAudioOutput.h"

#include "platform/audio/AudioSessionTypes.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

constexpr double maximumBacklogSeconds = 0.25;
// Room for the backlog allowed and what a player hands over at once.
constexpr unsigned bufferMicroseconds = 500000;
// Playing starts once a period is queued: about what a sound server plays at a time.
constexpr unsigned periodMicroseconds = 20000;

// ALSA's first words since `open` began on this thread, kept for the error
// instead of printed: a machine without sound says so once, in the reason.
thread_local std::string alsaFirstMessage;

void keepAlsaMessage(const char*, int, const char*, int, const char* format, ...)
{
    if (!alsaFirstMessage.empty())
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    alsaFirstMessage = text;
}

void silenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(keepAlsaMessage); });
}

Error outputUnavailable(int alsaError)
{
    std::string reason = snd_strerror(alsaError);
    if (!alsaFirstMessage.empty())
        reason = alsaFirstMessage + " (" + reason + ")";
    return Error(AudioErrorDomain, AudioErrorOutputUnavailable, "No sound device is available.",
        ValueDictionary { { "reason", reason } });
}

// Interleaved samples in `format`, converted and resampled by ALSA where the
// device wants others, a period of about 20 ms in a buffer of about half a
// second; playing starts at the first period.
int configure(snd_pcm_t* pcm, const AudioStreamFormat& format)
{
    snd_pcm_hw_params_t* hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    int error = 0;
    if ((error = snd_pcm_hw_params_any(pcm, hardware)) < 0
        || (error = snd_pcm_hw_params_set_rate_resample(pcm, hardware, 1)) < 0
        || (error = snd_pcm_hw_params_set_access(pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (error = snd_pcm_hw_params_set_format(pcm, hardware,
                format.sampleFormat == AudioSampleFormat::Int16 ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_FLOAT))
            < 0
        || (error = snd_pcm_hw_params_set_channels(pcm, hardware, unsigned(format.channelCount))) < 0
        || (error = snd_pcm_hw_params_set_rate(pcm, hardware, unsigned(std::lround(format.sampleRate)), 0)) < 0)
        return error;
    // Sizes the device cannot take leave its own.
    unsigned bufferTime = bufferMicroseconds, periodTime = periodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &bufferTime, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hardware, &periodTime, nullptr);
    if ((error = snd_pcm_hw_params(pcm, hardware)) < 0)
        return error;

    snd_pcm_uframes_t bufferSize = 0, periodSize = 0;
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if ((error = snd_pcm_get_params(pcm, &bufferSize, &periodSize)) < 0
        || (error = snd_pcm_sw_params_current(pcm, software)) < 0
        || (error = snd_pcm_sw_params_set_start_threshold(pcm, software, periodSize)) < 0
        || (error = snd_pcm_sw_params(pcm, software)) < 0)
        return error;
    return 0;
}

}

std::shared_ptr<AlsaAudioOutput> AlsaAudioOutput::create()
{
    return std::shared_ptr<AlsaAudioOutput>(new AlsaAudioOutput);
}

AlsaAudioOutput::~AlsaAudioOutput()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

ErrorOr<void> AlsaAudioOutput::open(const AudioStreamFormat& format)
{
    if (format.channelCount <= 0 || format.channelCount > 8 || !(format.sampleRate >= 1 && format.sampleRate <= 384000))
        return Error(AudioErrorDomain, AudioErrorInvalidFormat, "The sound device cannot play this format.");

    std::lock_guard lock(m_mutex);
    closeLocked();
    silenceAlsa();
    alsaFirstMessage.clear();
    snd_pcm_t* pcm = nullptr;
    if (int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); error < 0)
        return outputUnavailable(error);
    if (int error = configure(pcm, format); error < 0) {
        auto unavailable = outputUnavailable(error);
        snd_pcm_close(pcm);
        return unavailable;
    }
    m_pcm = pcm;
    m_format = format;
    return {};
}

void AlsaAudioOutput::enqueue(const SampleBuffer& buffer)
{
    std::lock_guard lock(m_mutex);
    if (!m_pcm || !buffer.isAudio() || !(buffer.audioFormat() == m_format) || !readyLocked())
        return;
    snd_pcm_sframes_t waiting = 0;
    if (snd_pcm_delay(m_pcm, &waiting) == 0 && waiting > maximumBacklogSeconds * m_format.sampleRate) {
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
    }
    const auto& data = buffer.audioData();
    const auto frameBytes = std::size_t(m_format.bytesPerFrame());
    const std::uint8_t* next = data.data();
    auto left = snd_pcm_uframes_t(data.size() / frameBytes);
    bool recovered = false;
    while (left > 0) {
        auto written = snd_pcm_writei(m_pcm, next, left);
        if (written > 0) {
            next += std::size_t(written) * frameBytes;
            left -= snd_pcm_uframes_t(written);
            continue;
        }
        // A full device drops the rest, as a backlog would be; one underrun
        // or suspension met while writing is recovered from.
        if (recovered || (written != -EPIPE && written != -ESTRPIPE) || !readyLocked())
            return;
        recovered = true;
    }
}

void AlsaAudioOutput::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

bool AlsaAudioOutput::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pcm != nullptr;
}

// Brings the device back to taking sound after an underrun or once the
// machine has woken; false while it cannot yet (the next enqueue tries again).
bool AlsaAudioOutput::readyLocked()
{
    switch (snd_pcm_state(m_pcm)) {
    case SND_PCM_STATE_XRUN:
        return snd_pcm_prepare(m_pcm) == 0;
    case SND_PCM_STATE_SUSPENDED: {
        int resumed = snd_pcm_resume(m_pcm);
        if (resumed == -EAGAIN)
            return false;
        return resumed == 0 || snd_pcm_prepare(m_pcm) == 0;
    }
    case SND_PCM_STATE_DISCONNECTED:
        return false;
    default:
        return true;
    }
}

void AlsaAudioOutput::closeLocked()
{
    if (!m_pcm)
        return;
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
}
