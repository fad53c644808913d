#include "tests/support/TestMovies.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

bool run(const std::vector<std::string>& arguments, std::string* messages, std::string* standardOutput = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        // Pictures on standard output keep ffmpeg's words out of them.
        if (standardOutput)
            dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        else
            dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (standardOutput)
        *standardOutput = output;
    else if (messages)
        *messages = output;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}

bool makeTestMovieWithFFmpeg(const std::string& path, const TestMovieSpec& spec, std::string* messages)
{
    std::vector<std::string> args { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    bool video = !spec.videoCodec.empty();
    if (video) {
        args.insert(args.end(),
            { "-f", "lavfi", "-i",
                "testsrc2=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height)
                    + ":rate=" + number(spec.frameRate) + ":duration=" + number(spec.seconds) });
    }
    if (spec.toneHz) {
        args.insert(args.end(),
            { "-f", "lavfi", "-i",
                "sine=frequency=" + number(*spec.toneHz) + ":sample_rate=" + std::to_string(spec.sampleRate)
                    + ":duration=" + number(spec.seconds) });
    }
    if (video) {
        args.insert(args.end(), { "-c:v", spec.videoCodec, "-pix_fmt", "yuv420p" });
        if (spec.videoCodec == "libx264" || spec.videoCodec == "libx265")
            args.insert(args.end(), { "-preset", "ultrafast" });
        if (spec.videoCodec == "libx265")
            args.insert(args.end(), { "-tag:v", "hvc1", "-x265-params", "log-level=error" });
        // The whole tag, so that the movie's 'colr' atom carries it.
        if (spec.colorPrimaries == "bt709")
            args.insert(args.end(), { "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709" });
        else if (spec.colorPrimaries == "bt2020")
            args.insert(args.end(), { "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc" });
        else if (!spec.colorPrimaries.empty())
            args.insert(args.end(), { "-color_primaries", spec.colorPrimaries });
    }
    if (spec.toneHz)
        args.insert(args.end(), { "-c:a", spec.audioCodec });
    if (!spec.rotation) {
        args.insert(args.end(), { "-f", "mov", path });
        return run(args, messages);
    }
    // ffmpeg keeps the rotate tag only when it copies the streams.
    std::string unturned = path + ".unturned.mov";
    args.insert(args.end(), { "-f", "mov", unturned });
    bool made = run(args, messages)
        && run({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", unturned, "-c", "copy", "-metadata:s:v:0",
                   "rotate=" + std::to_string(spec.rotation), "-f", "mov", path },
            messages);
    std::remove(unturned.c_str());
    return made;
}

double differenceFromFFmpegPicture(
    const std::string& path, double seconds, int width, int height, const unsigned char* bgra, std::size_t bytesPerRow)
{
    std::string frame;
    bool read = run({ "ffmpeg", "-nostdin", "-v", "error", "-ss", number(seconds), "-i", path, "-frames:v", "1", "-vf",
                        "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo", "-pix_fmt",
                        "bgra", "-" },
        nullptr, &frame);
    if (!read || width <= 0 || height <= 0 || frame.size() != std::size_t(width) * std::size_t(height) * 4)
        return -1;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                sum += std::abs(int(bgra[std::size_t(y) * bytesPerRow + std::size_t(x) * 4 + std::size_t(channel)])
                    - int(static_cast<unsigned char>(
                        frame[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(channel)])));
    return sum / (double(width) * height * 3);
}

bool zeroMovieMediaData(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return false;
    // Top-level boxes: a 32-bit big-endian size (1: a 64-bit size follows) and a type.
    std::uint64_t at = 0;
    for (;;) {
        unsigned char header[16];
        file.seekg(std::streamoff(at));
        if (!file.read(reinterpret_cast<char*>(header), 8))
            return false;
        std::uint64_t size = std::uint64_t(header[0]) << 24 | std::uint64_t(header[1]) << 16
            | std::uint64_t(header[2]) << 8 | header[3];
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (!file.read(reinterpret_cast<char*>(header + 8), 8))
                return false;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | header[i];
            headerSize = 16;
        }
        if (size < headerSize)
            return false;
        if (std::string(reinterpret_cast<char*>(header) + 4, 4) == "mdat") {
            file.clear();
            file.seekp(std::streamoff(at + headerSize));
            std::string zeros(std::size_t(size - headerSize), '\0');
            return bool(file.write(zeros.data(), std::streamsize(zeros.size())));
        }
        at += size;
    }
}
