/*
 * Builds a snapshot of one audio port and looks up its selected and preferred data sources by ID.
 * Both lookups go through sourceWithID, which copies the matching source out of the snapshot's
 * list. setPreferredDataSource hands the port UID and a source ID (or none) to the backend that
 * made the snapshot, and that backend validates the request and changes the route.
 */
#include "platform/audio/AudioSessionPortDescription.h"

#include "platform/audio/AudioSessionBackend.h"

AudioSessionPortDescription::AudioSessionPortDescription(AudioSessionPortType portType, std::string portName,
    std::string UID, std::vector<AudioSessionDataSourceDescription> dataSources,
    std::optional<std::int64_t> selectedDataSourceID, std::optional<std::int64_t> preferredDataSourceID,
    std::weak_ptr<AudioSessionBackend> backend)
    : m_portType(portType)
    , m_portName(std::move(portName))
    , m_UID(std::move(UID))
    , m_dataSources(std::move(dataSources))
    , m_selectedDataSourceID(selectedDataSourceID)
    , m_preferredDataSourceID(preferredDataSourceID)
    , m_backend(std::move(backend))
{
}

std::optional<AudioSessionDataSourceDescription> AudioSessionPortDescription::sourceWithID(
    std::optional<std::int64_t> id) const
{
    // No ID and an ID missing from the list both give nullopt, so a port without selectable
    // sources answers nullopt to both lookups.
    if (!id)
        return std::nullopt;
    for (auto& source : m_dataSources) {
        if (source.dataSourceID() == *id)
            return source;
    }
    return std::nullopt;
}

std::optional<AudioSessionDataSourceDescription> AudioSessionPortDescription::selectedDataSource() const
{
    return sourceWithID(m_selectedDataSourceID);
}

std::optional<AudioSessionDataSourceDescription> AudioSessionPortDescription::preferredDataSource() const
{
    return sourceWithID(m_preferredDataSourceID);
}

ErrorOr<void> AudioSessionPortDescription::setPreferredDataSource(
    const std::optional<AudioSessionDataSourceDescription>& source) const
{
    auto backend = m_backend.lock();
    if (!backend)
        return Error(AudioErrorDomain, AudioErrorPortUnavailable, "The audio session is gone.");
    // A source taken from another port carries that port's UID and is refused here. Otherwise its
    // ID, which may also exist on this port, would silently select a different source.
    if (source && source->portUID() != m_UID)
        return Error(AudioErrorDomain, AudioErrorPortUnavailable,
            "The data source \"" + source->dataSourceName() + "\" does not belong to \"" + m_portName + "\".");
    return backend->setPreferredDataSource(
        m_UID, source ? std::optional<std::int64_t>(source->dataSourceID()) : std::nullopt);
}
