#pragma once
// Errors of movie writing and reading: one domain, a code per kind of
// failure, and a description that says what went wrong in words a user can
// act on (the library's own reason appended when there is one).

#include "platform/foundation/Error.h"

#include <string>

inline constexpr const char* MovieErrorDomain = "org.skelliper.movie";

enum class MovieErrorCode {
    FileExists = 1,
    CannotCreateFile,
    InvalidSettings,
    EncoderUnavailable,
    EncodingFailed,
    WritingFailed,
    NotWriting,
    CannotOpenMovie,
    NoVideoTrack,
    DecodingFailed,
};

Error makeMovieError(MovieErrorCode code, std::string description);
