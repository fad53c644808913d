#pragma once
// What ffprobe reads of a movie's first video stream, frames counted: the
// end-to-end tests judge a take by the file a user would play.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

inline nlohmann::json probeVideo(const std::filesystem::path& movie)
{
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -print_format json -show_streams '"
        + movie.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()))
        text += chunk.data();
    auto probe = nlohmann::json::parse(text, nullptr, false);
    return probe.is_discarded() || probe["streams"].empty() ? nlohmann::json() : probe["streams"][0];
}
