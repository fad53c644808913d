#pragma once
// FFmpegLogLimiter: keeps FFmpeg's console lines few when a damaged movie
// makes its decoders say the same things thousands of times a second (a
// player reading undecodable samples wrote gigabytes).  A line whose message
// is the previous line's again is counted, not written, and told as
// "    Last message repeated N times" when another message comes.  At most
// `LinesPerBurst` lines are written in any `BurstSeconds`; what is held back
// beyond them is told by one line when the next burst begins.
//
// Threading: none of its own; FFmpeg's log callback guards its one instance
// with a mutex.

#include <string>
#include <string_view>

class FFmpegLogLimiter {
public:
    static constexpr int LinesPerBurst = 25;
    static constexpr double BurstSeconds = 10;

    // `line` is a whole line as it would be written (FFmpeg's "[h264 @ 0x…] "
    // prefix included, ending in a newline), `message` the same without the
    // prefix, which names one of the decoder's threads; `now` is in seconds
    // of a steady clock.  Returns what to write now: nothing, the line, or
    // lines telling what was held back before it.
    std::string admit(std::string_view line, std::string_view message, double now);

private:
    bool m_started = false;
    double m_burstStart = 0;
    int m_written = 0; // in this burst
    long m_heldBack = 0; // lines not written in earlier bursts
    long m_repeats = 0; // of m_lastMessage, not written
    std::string m_lastMessage;
};
