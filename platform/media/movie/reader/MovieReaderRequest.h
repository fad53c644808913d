#pragma once
// MovieReaderRequest: what the app and a serving movie reader
// (skelliper-movie-reader --serve) say to each other.  A Judge request is
// one packet with two descriptors beside it: the file, then the answer
// pipe's writing end.  On that pipe, one line each: the serving reader
// writes the number of the child that judges the file, then the child its
// verdict (MovieReaderAnswer), whose exit status says the same.
//
// Header only, with nothing but the C++ library: the reader program links
// FFmpeg and the C library alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a file from elsewhere is judged within, which is what the app then
// allows it in every reading (its header, its details, its thumbnail, its
// player).  Memory starts at `memoryBytes`; once the header is read it rises
// by what the pictures the file declares need, up to `mostMemoryBytes`.
// Processor time is one ceiling for the whole reading, enforced, not
// foreseen: a file whose reading uses it is too large for this app.  The
// wall clock gives up on a reading that makes no progress, not on one that
// is working on a busy machine.
struct MovieReadingLimits {
    // Address space the reader may add to what it maps at its start.
    std::uint64_t memoryBytes = 256ull << 20;
    // A reading whose processor time does not advance for this long (it is
    // stopped, or blocked) is given up.
    std::uint64_t wallSeconds = 5;
    std::uint64_t mostMemoryBytes = 2048ull << 20;
    std::uint64_t mostProcessorSeconds = 30;
};

// Why a reading that used the processor time it may is refused.
inline std::string movieProcessorCeilingWords(std::uint64_t seconds)
{
    return "reading it takes more than the " + std::to_string(seconds) + " s of processor time this app allows";
}

struct MovieReaderRequest {
    enum Kind : std::uint32_t { Judge = 1 };
    std::uint32_t kind = Judge;
    std::uint32_t unused = 0;
    // The bytes of the file judged, from its start: the app's readers read
    // no further, so what the file gains later is never read unjudged.
    std::uint64_t fileBytes = ~std::uint64_t(0);
    MovieReadingLimits limits;
};

// The line before the verdict on the answer pipe: "pid N".
inline constexpr std::string_view MovieReaderChildLine = "pid ";

// The number a "pid N" line gives, when `line` is one of `kind`.
inline std::optional<std::uint64_t> movieReaderNumber(std::string_view line, std::string_view kind)
{
    if (line.substr(0, kind.size()) != kind || line.size() == kind.size() || line.size() > kind.size() + 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : line.substr(kind.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

// A reading's verdict: "sound", or "damaged: why", or "too large: why" for a
// file past what the app allows any clip, or "unsupported: why" for one in a
// format the app does not play; its exit status is the verdict's number.
struct MovieReaderAnswer {
    enum class Verdict { Sound = 0, Damaged = 1, TooLarge = 2, Unsupported = 3 };
    Verdict verdict = Verdict::Damaged;
    std::string words; // why, for all but a sound file

    static constexpr std::string_view wordFor(Verdict verdict)
    {
        switch (verdict) {
        case Verdict::Sound:
            return "sound";
        case Verdict::Damaged:
            return "damaged";
        case Verdict::TooLarge:
            return "too large";
        case Verdict::Unsupported:
            return "unsupported";
        }
        return "";
    }

    int exitStatus() const { return int(verdict); }

    std::string line() const
    {
        std::string text(wordFor(verdict));
        if (verdict != Verdict::Sound)
            text += ": " + words;
        return text + "\n";
    }

    // The answer a verdict's line and the reading's exit status give
    // together; nothing when they do not agree, or a refusal says no why.
    static std::optional<MovieReaderAnswer> read(std::string_view line, int exitStatus)
    {
        for (Verdict verdict : { Verdict::Sound, Verdict::Damaged, Verdict::TooLarge, Verdict::Unsupported }) {
            if (exitStatus != int(verdict))
                continue;
            std::string_view word = wordFor(verdict);
            if (verdict == Verdict::Sound)
                return line == word ? std::optional<MovieReaderAnswer>(MovieReaderAnswer { verdict, "" })
                                    : std::nullopt;
            if (line.size() > word.size() + 2 && line.substr(0, word.size()) == word
                && line.substr(word.size(), 2) == ": ")
                return MovieReaderAnswer { verdict, std::string(line.substr(word.size() + 2)) };
        }
        return std::nullopt;
    }
};
