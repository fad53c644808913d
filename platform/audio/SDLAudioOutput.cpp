/*
 * Plays PCM on the default sound device through SDL2's queue API, with every public entry taking
 * m_mutex. open checks the format, probes the machine for any place sound could go before starting
 * SDL's audio subsystem, then opens and unpauses a device. enqueue appends buffers of exactly the
 * opened format and drops the backlog once it passes a quarter second. close and the destructor
 * release the device and the subsystem through closeLocked, which expects the mutex to be held.
 */
#include "platform/audio/SDLAudioOutput.h"

#include "platform/audio/AudioSessionTypes.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr double maximumBacklogSeconds = 0.25;

Error outputUnavailable(const std::string& reason)
{
    return Error(AudioErrorDomain, AudioErrorOutputUnavailable, "No sound device is available.",
        ValueDictionary { { "reason", reason } });
}

}

SDLAudioOutput::SoundPlaces SDLAudioOutput::SoundPlaces::current()
{
    SoundPlaces places;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        places.runtimeDirectory = runtime;
    const char* server = std::getenv("PULSE_SERVER");
    // An empty variable counts as unset, the same as a missing one.
    places.serverNamed = server && *server;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    places.driverNamed = driver && *driver;
    return places;
}

bool SDLAudioOutput::soundMayPlay(const SoundPlaces& places)
{
    if (places.serverNamed || places.driverNamed)
        return true;
    // Each card is a line that starts with its number; without cards ALSA says so in words.
    std::ifstream cards(places.cardList);
    // A line whose first non-space character is a digit counts as a card. A missing or unreadable
    // card list yields no lines and falls through to the socket check.
    for (std::string line; std::getline(cards, line);) {
        auto first = line.find_first_not_of(' ');
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])))
            return true;
    }
    if (places.runtimeDirectory.empty())
        return false;
    // The error_code overload keeps a failing check from throwing; such a path then counts as
    // absent.
    std::error_code error;
    for (const char* socket : { "pulse/native", "pipewire-0" }) {
        if (std::filesystem::exists(std::filesystem::path(places.runtimeDirectory) / socket, error))
            return true;
    }
    return false;
}

std::shared_ptr<SDLAudioOutput> SDLAudioOutput::create()
{
    return std::shared_ptr<SDLAudioOutput>(new SDLAudioOutput);
}

SDLAudioOutput::~SDLAudioOutput()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

ErrorOr<void> SDLAudioOutput::open(const AudioStreamFormat& format)
{
    // Checked before locking, so a format outside 1 to 8 channels or 1 to 384000 Hz fails without
    // closing a device that is already open.
    if (format.channelCount <= 0 || format.channelCount > 8 || !(format.sampleRate >= 1 && format.sampleRate <= 384000))
        return Error(AudioErrorDomain, AudioErrorInvalidFormat, "The sound device cannot play this format.");

    std::lock_guard lock(m_mutex);
    // Each open starts from closed, so a second open replaces the first device and balances its
    // subsystem start.
    closeLocked();
    if (!soundMayPlay(SoundPlaces::current()))
        return outputUnavailable("no sound card, sound server or sound driver was found");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return outputUnavailable(SDL_GetError());

    SDL_AudioSpec wanted {};
    wanted.freq = static_cast<int>(format.sampleRate);
    wanted.format = format.sampleFormat == AudioSampleFormat::Int16 ? AUDIO_S16SYS : AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(format.channelCount);
    wanted.samples = 1024;
    wanted.callback = nullptr; // queued playback
    SDL_AudioSpec obtained {};
    // No allowed changes: SDL converts our format to the device's.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    // The subsystem started above is quit on failure, so each device left open pairs with one
    // SDL_InitSubSystem and the one SDL_QuitSubSystem in closeLocked.
    if (device == 0) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return outputUnavailable(reason);
    }
    m_device = device;
    m_format = format;
    // SDL opens devices paused; unpausing lets queued data play as soon as enqueue adds it.
    SDL_PauseAudioDevice(device, 0);
    return {};
}

void SDLAudioOutput::enqueue(const SampleBuffer& buffer)
{
    std::lock_guard lock(m_mutex);
    // Buffers that are not audio or whose format differs from the opened one are dropped without
    // error.
    if (!m_device || !buffer.isAudio() || !(buffer.audioFormat() == m_format))
        return;
    auto& data = buffer.audioData();
    // For a 48000 Hz format whose bytesPerFrame() is 4, the limit is 0.25 * 48000 * 4 = 48000
    // bytes. Past that, the whole queue is cleared before the new buffer goes in, so the delay
    // restarts at about one buffer.
    auto backlogLimit = static_cast<Uint32>(maximumBacklogSeconds * m_format.sampleRate * m_format.bytesPerFrame());
    if (SDL_GetQueuedAudioSize(m_device) > backlogLimit)
        SDL_ClearQueuedAudio(m_device);
    SDL_QueueAudio(m_device, data.data(), static_cast<Uint32>(data.size()));
}

void SDLAudioOutput::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

bool SDLAudioOutput::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_device != 0;
}

void SDLAudioOutput::closeLocked()
{
    if (!m_device)
        return;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
}
