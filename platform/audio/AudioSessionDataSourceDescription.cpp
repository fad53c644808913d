/*
 * Builds a snapshot of one data source and forwards a change of its preferred polar pattern to the
 * backend that described it. The change is keyed by the port UID and source ID that the snapshot
 * recorded.
 */
#include "platform/audio/AudioSessionDataSourceDescription.h"

#include "platform/audio/AudioSessionBackend.h"

AudioSessionDataSourceDescription::AudioSessionDataSourceDescription(std::int64_t dataSourceID,
    std::string dataSourceName, AudioSessionOrientation orientation,
    std::vector<AudioSessionPolarPattern> supportedPolarPatterns,
    std::optional<AudioSessionPolarPattern> selectedPolarPattern,
    std::optional<AudioSessionPolarPattern> preferredPolarPattern, std::string portUID,
    std::weak_ptr<AudioSessionBackend> backend)
    : m_dataSourceID(dataSourceID)
    , m_dataSourceName(std::move(dataSourceName))
    , m_orientation(orientation)
    , m_supportedPolarPatterns(std::move(supportedPolarPatterns))
    , m_selectedPolarPattern(selectedPolarPattern)
    , m_preferredPolarPattern(preferredPolarPattern)
    , m_portUID(std::move(portUID))
    , m_backend(std::move(backend))
{
}

ErrorOr<void> AudioSessionDataSourceDescription::setPreferredPolarPattern(
    std::optional<AudioSessionPolarPattern> pattern) const
{
    // The backend is held weakly. A description that outlives its session fails here with
    // AudioErrorPortUnavailable instead of reaching a destroyed backend; otherwise the backend
    // does all the checking and its result is returned as is.
    auto backend = m_backend.lock();
    if (!backend)
        return Error(AudioErrorDomain, AudioErrorPortUnavailable, "The audio session is gone.");
    return backend->setPreferredPolarPattern(m_portUID, m_dataSourceID, pattern);
}
