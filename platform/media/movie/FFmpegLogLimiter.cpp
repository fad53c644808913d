/*
 * Writes each FFmpeg log line, a repeat summary or nothing: a repeat of the last message is only
 * counted, and lines past a burst's quota go into a held-back count told once when the next burst
 * opens.
 */
#include "platform/media/movie/FFmpegLogLimiter.h"

std::string FFmpegLogLimiter::admit(std::string_view line, std::string_view message, double now)
{
    std::string out;
    // A new burst opens on the first call, after BurstSeconds, or when now is earlier than the
    // burst's start.
    if (!m_started || now < m_burstStart || now - m_burstStart >= BurstSeconds) {
        m_started = true;
        m_burstStart = now;
        m_written = 0;
        if (m_heldBack > 0)
            out += "FFmpeg: " + std::to_string(m_heldBack) + " more messages were not shown\n";
        m_heldBack = 0;
    }
    if (message == m_lastMessage) {
        ++m_repeats;
        return out;
    }
    if (m_repeats > 0) {
        if (m_written < LinesPerBurst) {
            out += "    Last message repeated " + std::to_string(m_repeats) + " times\n";
            ++m_written;
        } else {
            // Repeats that find the quota full are added to the held-back lines.
            m_heldBack += m_repeats;
        }
        m_repeats = 0;
    }
    m_lastMessage = message;
    if (m_written < LinesPerBurst) {
        out += line;
        ++m_written;
    } else {
        ++m_heldBack;
    }
    return out;
}
