#include "platform/media/movie/MovieError.h"

Error makeMovieError(MovieErrorCode code, std::string description)
{
    return Error(MovieErrorDomain, static_cast<long long>(code), std::move(description));
}
