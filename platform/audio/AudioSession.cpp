/*
 * Wraps an AudioSessionBackend as the application's session. `create` registers a listener on the
 * backend that turns route changes into notifications and gain or volume changes into observable
 * property updates. Most getters and setters pass straight to the backend. The shared instance is
 * made lazily under a mutex over a simulated backend and can be replaced. The data-source calls
 * work on the first input of the current route.
 */
#include "platform/audio/AudioSession.h"

#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakBinding.h"

#include <mutex>

namespace {

std::mutex s_sharedMutex; // guards s_shared
std::shared_ptr<AudioSession> s_shared;

}

std::shared_ptr<AudioSession> AudioSession::sharedInstance()
{
    std::lock_guard lock(s_sharedMutex);
    // A null stored by setSharedInstance also lands here, so the next call makes a fresh simulated
    // session.
    if (!s_shared)
        s_shared = create(SimulatedAudioSessionBackend::create());
    return s_shared;
}

void AudioSession::setSharedInstance(std::shared_ptr<AudioSession> session)
{
    std::lock_guard lock(s_sharedMutex);
    s_shared = std::move(session);
}

std::shared_ptr<AudioSession> AudioSession::create(std::shared_ptr<AudioSessionBackend> backend)
{
    if (!backend)
        return nullptr;
    auto session = std::shared_ptr<AudioSession>(new AudioSession(backend));
    // The listener captures a weak pointer: the session owns the backend, which owns the listener,
    // so a strong pointer would form a cycle and keep both alive.
    std::weak_ptr<AudioSession> weak = session;
    backend->setListener({
        .routeDidChange =
            [weak](AudioSessionRouteChangeReason reason) {
                // A session already destroyed posts nothing for the change.
                if (auto self = weak.lock())
                    NotificationCenter::defaultCenter().post(AudioSessionRouteChangeNotification, self,
                        ValueDictionary { { AudioSessionRouteChangeReasonKey, static_cast<int>(reason) } });
            },
        .inputGainDidChange = bindWeak(weak, [](AudioSession& self, float gain) { self.m_inputGain.set(gain); }),
        .outputVolumeDidChange
        = bindWeak(weak, [](AudioSession& self, float volume) { self.m_outputVolume.set(volume); }),
    });
    return session;
}

AudioSession::AudioSession(std::shared_ptr<AudioSessionBackend> backend)
    : m_backend(std::move(backend))
{
    // The starting values are taken from the backend without an observation being sent.
    m_inputGain.setQuietly(m_backend->inputGain());
    m_outputVolume.setQuietly(m_backend->outputVolume());
}

ErrorOr<void> AudioSession::setCategory(AudioSessionCategory category, unsigned options)
{
    return m_backend->setCategory(category, options);
}

ErrorOr<void> AudioSession::setPreferredInput(const std::optional<AudioSessionPortDescription>& port)
{
    // A port is named to the backend by its UID, and nullopt passes through to clear the
    // preference.
    return m_backend->setPreferredInput(port ? std::optional<std::string>(port->UID()) : std::nullopt);
}

ErrorOr<void> AudioSession::setPreferredOutput(const std::optional<AudioSessionPortDescription>& port)
{
    return m_backend->setPreferredOutput(port ? std::optional<std::string>(port->UID()) : std::nullopt);
}

std::vector<AudioSessionDataSourceDescription> AudioSession::inputDataSources() const
{
    auto route = currentRoute();
    // Only the route's first input is consulted, and a route without inputs gives an empty list.
    if (route.inputs.empty())
        return {};
    return route.inputs.front().dataSources();
}

std::optional<AudioSessionDataSourceDescription> AudioSession::inputDataSource() const
{
    auto route = currentRoute();
    if (route.inputs.empty())
        return std::nullopt;
    return route.inputs.front().selectedDataSource();
}

ErrorOr<void> AudioSession::setInputDataSource(const std::optional<AudioSessionDataSourceDescription>& source)
{
    auto route = currentRoute();
    // With no input, the call fails with AudioErrorPortUnavailable instead of doing nothing;
    // otherwise the request goes through the first input's port description.
    if (route.inputs.empty())
        return Error(AudioErrorDomain, AudioErrorPortUnavailable, "The route has no input.");
    return route.inputs.front().setPreferredDataSource(source);
}
