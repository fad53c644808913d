#pragma once
// AudioSessionDataSourceDescription: one data source of an input port (a
// microphone of the built-in array: bottom, front, back), as the route stood
// when it was read.  A snapshot: read the route again to see later changes.
// Setting the preferred polar pattern goes to the session's backend, which
// re-checks that the source and pattern still exist.
//
// Threading: a plain value; copy it to any thread.

#include "platform/audio/AudioSessionTypes.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioSessionBackend;

class AudioSessionDataSourceDescription {
public:
    AudioSessionDataSourceDescription(std::int64_t dataSourceID, std::string dataSourceName,
        AudioSessionOrientation orientation, std::vector<AudioSessionPolarPattern> supportedPolarPatterns,
        std::optional<AudioSessionPolarPattern> selectedPolarPattern,
        std::optional<AudioSessionPolarPattern> preferredPolarPattern, std::string portUID,
        std::weak_ptr<AudioSessionBackend> backend);

    std::int64_t dataSourceID() const { return m_dataSourceID; }
    const std::string& dataSourceName() const { return m_dataSourceName; }
    AudioSessionOrientation orientation() const { return m_orientation; }
    const std::vector<AudioSessionPolarPattern>& supportedPolarPatterns() const { return m_supportedPolarPatterns; }
    std::optional<AudioSessionPolarPattern> selectedPolarPattern() const { return m_selectedPolarPattern; }
    std::optional<AudioSessionPolarPattern> preferredPolarPattern() const { return m_preferredPolarPattern; }
    const std::string& portUID() const { return m_portUID; }

    // nullopt returns the source to its default pattern.
    ErrorOr<void> setPreferredPolarPattern(std::optional<AudioSessionPolarPattern> pattern) const;

private:
    std::int64_t m_dataSourceID;
    std::string m_dataSourceName;
    AudioSessionOrientation m_orientation;
    std::vector<AudioSessionPolarPattern> m_supportedPolarPatterns;
    std::optional<AudioSessionPolarPattern> m_selectedPolarPattern;
    std::optional<AudioSessionPolarPattern> m_preferredPolarPattern;
    std::string m_portUID;
    std::weak_ptr<AudioSessionBackend> m_backend;
};
