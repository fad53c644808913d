/*
 * Makes and alters movie files for tests. Movies with real pictures come from /usr/bin/ffmpeg
 * through run, which wraps runProgram with a limit of 120, and differenceFromFFmpegPicture has
 * ffmpeg decode one frame to compare with a caller's BGRA picture. zeroMovieMediaData and
 * replaceInMovieHeader patch an existing file's bytes, while writeRepeatingUndecodableMovie
 * assembles a QuickTime file by hand from the Atom builder and the atom and fullAtom wrappers,
 * which prefix each payload with its size and type.
 */
#include "tests/support/TestMovies.h"

#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Up to six significant digits without trailing zeros: 30 gives "30", 29.97 gives "29.97".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Made with the program run as the other tests run theirs (nothing allocated
// between fork and exec: a test binary has threads that may hold the
// allocator's lock at the fork), and bounded: a stuck ffmpeg fails the test.
bool run(const std::vector<std::string>& arguments, std::string* messages, std::string* standardOutput = nullptr)
{
    auto ran
        = runProgram(arguments, 120, standardOutput ? ProgramOutput::StandardOutput : ProgramOutput::StandardError);
    // When standard output is wanted it goes to the caller and messages is left alone; otherwise
    // messages receives the error output or the timeout note.
    if (standardOutput)
        *standardOutput = std::move(ran.standardOutput);
    else if (messages)
        *messages = ran.standardError.empty() && !ran.status ? "ffmpeg did not end in time" : ran.standardError;
    return ran.status == 0;
}

}

bool makeTestMovieWithFFmpeg(const std::string& path, const TestMovieSpec& spec, std::string* messages)
{
    std::vector<std::string> args { "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y" };
    // Video input comes only when a codec is named and audio only when toneHz is set, video first;
    // 320x240 at 30 per second for 2 s gives "testsrc2=size=320x240:rate=30:duration=2".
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
        // x265 also gets the hvc1 sample tag and its own logging quieted.
        if (spec.videoCodec == "libx265")
            args.insert(args.end(), { "-tag:v", "hvc1", "-x265-params", "log-level=error" });
        // The whole tag, so that the movie's 'colr' atom carries it.
        if (spec.colorPrimaries == "bt709")
            args.insert(args.end(), { "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709" });
        else if (spec.colorPrimaries == "bt2020")
            args.insert(
                args.end(), { "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc" });
        else if (!spec.colorPrimaries.empty())
            args.insert(args.end(), { "-color_primaries", spec.colorPrimaries });
    }
    if (spec.toneHz)
        args.insert(args.end(), { "-c:a", spec.audioCodec });
    // Rotation 0 writes straight to path in one pass.
    if (!spec.rotation) {
        args.insert(args.end(), { "-f", "mov", path });
        return run(args, messages);
    }
    // ffmpeg keeps the rotate tag only when it copies the streams.
    std::string unturned = path + ".unturned.mov";
    args.insert(args.end(), { "-f", "mov", unturned });
    // The second pass runs only when the first succeeded, copying the streams and adding the
    // rotate tag; the intermediate file is deleted either way.
    bool made = run(args, messages)
        && run({ "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", unturned, "-c", "copy", "-metadata:s:v:0",
                   "rotate=" + std::to_string(spec.rotation), "-f", "mov", path },
            messages);
    std::remove(unturned.c_str());
    return made;
}

double differenceFromFFmpegPicture(
    const std::string& path, double seconds, int width, int height, const unsigned char* bgra, std::size_t bytesPerRow)
{
    std::string frame;
    bool read = run({ "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-ss", number(seconds), "-i", path, "-frames:v",
                        "1", "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo",
                        "-pix_fmt", "bgra", "-" },
        nullptr, &frame);
    // Returns -1 when ffmpeg fails, a size is not positive, or the frame is not exactly
    // width*height*4 bytes; ffmpeg's frame is tightly packed while the caller's rows are
    // bytesPerRow apart.
    if (!read || width <= 0 || height <= 0 || frame.size() != std::size_t(width) * std::size_t(height) * 4)
        return -1;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                sum += std::abs(int(bgra[std::size_t(y) * bytesPerRow + std::size_t(x) * 4 + std::size_t(channel)])
                    - int(static_cast<unsigned char>(
                        frame[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(channel)])));
    // Mean absolute difference over B, G and R with alpha ignored, from 0 to 255: a 2x2 picture
    // off by 3 in every channel sums to 36 over 12 values, giving 3.
    return sum / (double(width) * height * 3);
}

// Walks top-level boxes from the file's start to the first mdat, keeps the first `from` share of
// its payload and overwrites the rest with zeros, leaving the length unchanged. Running out of
// file without an mdat, or a size below its header, including size 0, gives false.
bool zeroMovieMediaData(const std::string& path, double from)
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
            // Example: an mdat of size 1008 with an 8-byte header has 1000 payload bytes; from
            // 0.25 keeps 250 and zeroes 750 starting at at+258. from is clamped to 0..1.
            auto kept = std::uint64_t(double(size - headerSize) * std::clamp(from, 0.0, 1.0));
            file.clear();
            file.seekp(std::streamoff(at + headerSize + kept));
            std::string zeros(std::size_t(size - headerSize - kept), '\0');
            return bool(file.write(zeros.data(), std::streamsize(zeros.size())));
        }
        // Each size includes its header, so this lands on the next box.
        at += size;
    }
}

namespace {

// QuickTime atoms, big-endian.
struct Atom {
    // Fields are appended most significant byte first; every setter returns the atom so calls
    // chain.
    std::string bytes;
    Atom& u8(unsigned value)
    {
        bytes.push_back(char(value));
        return *this;
    }
    Atom& u16(unsigned value) { return u8(value >> 8 & 0xff).u8(value & 0xff); }
    Atom& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xffff); }
    Atom& zeros(std::size_t count)
    {
        bytes.append(count, '\0');
        return *this;
    }
    Atom& raw(const std::string& more)
    {
        bytes += more;
        return *this;
    }
    // Nine 32-bit values forming the identity transform, with 1.0 written as 0x10000 in the first
    // two diagonal cells and 0x40000000 in the last.
    Atom& matrix() { return u32(0x10000).u32(0).u32(0).u32(0).u32(0x10000).u32(0).u32(0).u32(0).u32(0x40000000); }
};

std::string atom(const char* type, const std::string& payload)
{
    // The size counts the 8 header bytes, so a 12-byte payload gives 20; type must be four
    // characters, as raw appends the whole C string.
    return Atom().u32(std::uint32_t(8 + payload.size())).raw(type).raw(payload).bytes;
}

// A version-and-flags atom.
std::string fullAtom(const char* type, std::uint32_t flags, const std::string& payload)
{
    // Version 0 sits in the word's top byte, so flags must stay below 2^24.
    return atom(type, Atom().u32(flags).raw(payload).bytes);
}

}

// Writes one video track of `samples` four-byte samples in a single chunk, with a sample
// description lacking decoder configuration and an edit list that plays the whole media `edits`
// times from its start.
bool writeRepeatingUndecodableMovie(const std::string& path, int edits, int samples)
{
    constexpr std::uint32_t movieScale = 1000, mediaScale = 30, sampleSize = 4;
    const std::uint32_t mediaDuration = std::uint32_t(samples);
    // Example: 30 samples at 30 per second last 1 s, so each edit is 30*1000/30 = 1000 movie
    // units, and 3 edits make the movie and track 3000 units, 3 s.
    const std::uint32_t editDuration = mediaDuration * movieScale / mediaScale;
    std::string elst = Atom().u32(std::uint32_t(edits)).bytes;
    for (int i = 0; i < edits; ++i)
        elst += Atom().u32(editDuration).u32(0).u32(0x10000).bytes;
    auto movieHeader = [&](std::uint32_t mediaOffset) {
        Atom mvhd;
        mvhd.u32(0).u32(0).u32(movieScale).u32(editDuration * std::uint32_t(edits)).u32(0x10000).u16(0x100).zeros(10);
        mvhd.matrix().zeros(24).u32(2);
        Atom tkhd;
        tkhd.u32(0).u32(0).u32(1).u32(0).u32(editDuration * std::uint32_t(edits)).zeros(16).matrix();
        tkhd.u32(320 << 16).u32(240 << 16);
        Atom avc1; // a picture description with no decoder configuration
        avc1.zeros(6).u16(1).zeros(16).u16(320).u16(240).u32(72 << 16).u32(72 << 16).u32(0).u16(1).zeros(32);
        avc1.u16(24).u16(0xffff);
        std::string stbl = fullAtom("stsd", 0, Atom().u32(1).raw(atom("avc1", avc1.bytes)).bytes)
            + fullAtom("stts", 0, Atom().u32(1).u32(std::uint32_t(samples)).u32(1).bytes)
            + fullAtom("stsc", 0, Atom().u32(1).u32(1).u32(std::uint32_t(samples)).u32(1).bytes)
            + fullAtom("stsz", 0, Atom().u32(sampleSize).u32(std::uint32_t(samples)).bytes)
            + fullAtom("stco", 0, Atom().u32(1).u32(mediaOffset).bytes);
        std::string minf = fullAtom("vmhd", 1, std::string(8, '\0'))
            + atom("dinf", fullAtom("dref", 0, Atom().u32(1).raw(fullAtom("url ", 1, "")).bytes)) + atom("stbl", stbl);
        std::string mdia = fullAtom("mdhd", 0, Atom().u32(0).u32(0).u32(mediaScale).u32(mediaDuration).u32(0).bytes)
            + fullAtom("hdlr", 0, Atom().raw("mhlrvide").zeros(13).bytes) + atom("minf", minf);
        std::string trak
            = fullAtom("tkhd", 3, tkhd.bytes) + atom("edts", fullAtom("elst", 0, elst)) + atom("mdia", mdia);
        return atom("moov", fullAtom("mvhd", 0, mvhd.bytes) + atom("trak", trak));
    };
    std::string ftyp = atom("ftyp", Atom().raw("qt  ").u32(0x200).raw("qt  ").bytes);
    // The header's length does not depend on the offset it holds, since stco stores it in a fixed
    // 32-bit field, so a build at 0 measures it; the 8 skips mdat's own header, as the file is
    // ftyp, moov, mdat.
    std::size_t mediaOffset = ftyp.size() + movieHeader(0).size() + 8;
    // Access unit delimiters without a picture.
    std::string media;
    for (int i = 0; i < samples; ++i)
        media += std::string("\0\0\1\x09", 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ftyp << movieHeader(std::uint32_t(mediaOffset)) << atom("mdat", media);
    return bool(out);
}

// Makes 600 lossless noise pictures, 20 s at 30 per second, with one key frame at the start and
// scene cuts off, then copies the streams from 18.7 s into path; the intermediate file is removed
// either way.
bool writeTrimmedLongGroupMovie(const std::string& path, std::string* messages)
{
    std::string whole = path + ".whole.mov";
    // Noise coded losslessly: dense pictures, each costly to decode at a small size.
    bool made
        = run({ "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "nullsrc=s=320x180:r=30,geq=random(1)*255:128:128", "-frames:v", "600", "-c:v", "libx264", "-preset",
                  "veryfast", "-qp", "0", "-x264-params", "keyint=600:min-keyint=600:scenecut=0:log-level=none",
                  "-pix_fmt", "yuv420p", "-f", "mov", whole },
              messages)
        && run({ "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", "18.7", "-i", whole, "-c", "copy", "-f",
                   "mov", path },
            messages);
    std::remove(whole.c_str());
    return made;
}

bool replaceInMovieHeader(const std::string& path, const std::string& from, const std::string& to)
{
    // Lengths must match so every box size stays valid; an empty pattern is refused.
    if (from.size() != to.size() || from.empty())
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t header = bytes.find("moov");
    // Only the first match after the first "moov" bytes is replaced; no moov or no match gives
    // false and leaves the file untouched.
    std::size_t at = header == std::string::npos ? header : bytes.find(from, header);
    if (at == std::string::npos)
        return false;
    bytes.replace(at, to.size(), to);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The whole file is rewritten.
    return bool(out.flush());
}
