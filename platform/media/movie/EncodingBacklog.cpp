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
    double pace = std::max(m_measured ? m_secondsPerFrame : 0.0, secondsIntoCurrentFrame);
    if (!(pace > 0))
        return true;
    return (queued + insideEncoder + 1) * pace <= m_budget;
}

void EncodingBacklog::recordEncodingTime(double seconds)
{
    if (!(seconds >= 0))
        return;
    // The first frame may carry the encoder's warm-up: its time says little of the pace.
    if (!m_sawFirstFrame) {
        m_sawFirstFrame = true;
        return;
    }
    m_secondsPerFrame = m_measured ? m_secondsPerFrame + Smoothing * (seconds - m_secondsPerFrame) : seconds;
    m_measured = true;
}
