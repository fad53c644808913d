#include "platform/media/movie/EncodingBacklog.h"

#include <algorithm>

namespace {

// Weight of the newest measurement: quick enough to follow a machine that
// becomes busy within a few frames, smooth enough to ride out one slow frame.
constexpr double Smoothing = 0.25;

}

EncodingBacklog::EncodingBacklog(double budgetSeconds, int maximumQueued)
    : m_budget(budgetSeconds)
    , m_maximumQueued(std::max(1, maximumQueued))
{
}

bool EncodingBacklog::admits(int queued, int insideEncoder, double secondsIntoCurrentFrame) const
{
    // An encoder with nothing queued is always fed: one that holds frames for
    // its look-ahead gives nothing back until more come in.
    if (queued <= 0)
        return true;
    if (queued >= m_maximumQueued)
        return false;
    const bool encoding = secondsIntoCurrentFrame >= 0;
    // Nothing encoded yet and the encoder still opening: it is waited for.
    if (!m_measured && !encoding)
        return true;
    double pace = std::max(m_measured ? m_secondsPerFrame : 0.0, encoding ? secondsIntoCurrentFrame : 0.0);
    if (!(pace > 0))
        return true;
    return (queued + insideEncoder + 1) * pace <= m_budget;
}

void EncodingBacklog::recordEncodingTime(double seconds)
{
    if (!(seconds >= 0))
        return;
    // The first frame may carry the encoder's warm-up: it stands only until
    // the second says what the pace is.
    if (m_framesMeasured < 2)
        m_secondsPerFrame = seconds;
    else
        m_secondsPerFrame += Smoothing * (seconds - m_secondsPerFrame);
    ++m_framesMeasured;
    m_measured = true;
}
