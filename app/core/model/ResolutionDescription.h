#pragma once
// Width and height of a resolution as the format finder is told them.
// Immutable plain value; any thread.

class ResolutionDescription {
public:
    ResolutionDescription(long width, long height);

    long width() const { return m_width; }
    long height() const { return m_height; }
    // Width over height in single precision; 0 for a resolution without height.
    float aspectRatio() const { return m_aspectRatio; }
    double cgAspectRatio() const { return static_cast<double>(m_aspectRatio); }

private:
    long m_width;
    long m_height;
    float m_aspectRatio;
};
