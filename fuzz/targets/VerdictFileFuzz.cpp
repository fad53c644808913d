// The reading gate's verdict file, kept in the caches folder across launches:
// any bytes as that file, read when the gate is next asked about a clip.
#include "fuzz/FuzzTargets.h"
#include "fuzz/targets/MovieFuzzLimits.h"

#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

std::optional<MovieVerdict> verdictOf(const ErrorOr<MovieReadingGate::Identity>& admitted)
{
    return admitted.isError() ? movieVerdictOf(admitted.error()) : std::optional(MovieVerdict::Sound);
}

}

int fuzzVerdictFile(const std::uint8_t* data, std::size_t size)
{
    useFuzzMovieLimits();
    clearFuzzScratchFolder();
    auto& gate = MovieReadingGate::shared();
    auto verdicts = writeFuzzInput("movie-verdicts", data, size);
    // Not a movie: the reader refuses it at once, and the gate keeps that among what it read.
    static const std::uint8_t notAMovie[] = "not a movie";
    auto clip = writeFuzzInput("clip.mov", notAMovie, sizeof notAMovie - 1);
    int fd = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    gate.useVerdictFile(verdicts);
    auto first = verdictOf(gate.admit(fd));
    // A verdict kept is in the file the gate rewrote beside whatever it read, and is found
    // there by the next launch without judging the clip again.
    if (first && *first != MovieVerdict::NotChecked) {
        int probes = gate.probesRun();
        gate.useVerdictFile(verdicts);
        if (verdictOf(gate.admit(fd)) != first || gate.probesRun() != probes) {
            std::fprintf(stderr, "verdict-file: the clip's kept verdict was not found again in the file\n");
            std::abort();
        }
    }
    gate.useVerdictFile("");
    ::close(fd);
    return 0;
}
