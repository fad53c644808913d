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

bool EncodingBacklog::admits(int queued, int insideEncoder) const
{
    // An encoder with nothing queued is always fed: one that holds frames for
    // its look-ahead gives nothing back until more come in.
    if (queued <= 0)
        return true;
    if (queued >= m_maximumQueued)
        return false;
    // Until the encoder has shown its pace (it may still be starting up), the
    // opening frames wait for it rather than being lost, within the memory bound.
    if (!m_measured)
        return true;
    return (queued + insideEncoder + 1) * m_secondsPerFrame <= m_budget;
}

void EncodingBacklog::recordEncodingTime(double seconds)
{
    if (!(seconds >= 0))
        return;
    // The first frame also opens the encoder: its time says nothing of the pace.
    if (!m_sawFirstFrame) {
        m_sawFirstFrame = true;
        return;
    }
    m_secondsPerFrame = m_measured ? m_secondsPerFrame + Smoothing * (seconds - m_secondsPerFrame) : seconds;
    m_measured = true;
}
