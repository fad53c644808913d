#pragma once
// AudioSessionPortDescription: one input or output port of the audio route
// (a microphone, headphones, a USB interface...), as it stood when it was
// read.  Ports are identified by their UID; a device with both directions
// shows as an input and an output port with the same UID.  A snapshot:
// setting the preferred data source goes to the session's backend, which
// re-checks that the port and source still exist.
//
// Threading: a plain value; copy it to any thread.

#include "platform/audio/AudioSessionDataSourceDescription.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioSessionPortDescription {
public:
    AudioSessionPortDescription(AudioSessionPortType portType, std::string portName, std::string UID,
        std::vector<AudioSessionDataSourceDescription> dataSources, std::optional<std::int64_t> selectedDataSourceID,
        std::optional<std::int64_t> preferredDataSourceID, std::weak_ptr<AudioSessionBackend> backend);

    AudioSessionPortType portType() const { return m_portType; }
    const std::string& portName() const { return m_portName; }
    const std::string& UID() const { return m_UID; }
    // Empty for ports without selectable sources.
    const std::vector<AudioSessionDataSourceDescription>& dataSources() const { return m_dataSources; }
    std::optional<AudioSessionDataSourceDescription> selectedDataSource() const;
    std::optional<AudioSessionDataSourceDescription> preferredDataSource() const;

    // nullopt returns the port to its default source.
    ErrorOr<void> setPreferredDataSource(const std::optional<AudioSessionDataSourceDescription>& source) const;

private:
    std::optional<AudioSessionDataSourceDescription> sourceWithID(std::optional<std::int64_t> id) const;

    AudioSessionPortType m_portType;
    std::string m_portName;
    std::string m_UID;
    std::vector<AudioSessionDataSourceDescription> m_dataSources;
    std::optional<std::int64_t> m_selectedDataSourceID;
    std::optional<std::int64_t> m_preferredDataSourceID;
    std::weak_ptr<AudioSessionBackend> m_backend;
};
