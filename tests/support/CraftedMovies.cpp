/*
 * Builds movie files for tests by splicing ISO base media atoms into source movies that ffmpeg
 * makes. Helpers write big-endian sizes, find atoms by their four-letter type, and replace one
 * atom while resizing the containers around it. The public functions first make the sources. They
 * then return byte strings, or sparse-file descriptions that writeCraftedClip puts on disk.
 */
#include "tests/support/CraftedMovies.h"

#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string bigEndian32(std::uint32_t value)
{
    // The char casts keep the low byte of each shift, most significant first: 0x01020304 gives
    // bytes 01 02 03 04.
    return { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
}

void put32(std::string& into, std::size_t at, std::uint32_t value)
{
    into.replace(at, 4, bigEndian32(value));
}

std::uint32_t get32(const std::string& from, std::size_t at)
{
    std::uint32_t value = 0;
    // Each byte goes through uint8_t so a byte of 0x80 or above does not sign-extend into the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        value = value << 8 | std::uint8_t(from[at + std::size_t(i)]);
    return value;
}

std::string atom(const char* type, const std::string& payload)
{
    // The size field counts itself and the type, so an empty payload gives an 8-byte atom.
    return bigEndian32(std::uint32_t(8 + payload.size())) + type + payload;
}

std::string fullAtom(const char* type, std::uint32_t versionAndFlags, const std::string& payload)
{
    return atom(type, bigEndian32(versionAndFlags) + payload);
}

// Where the first atom of that type at or after `from` starts (its size field).
std::size_t atomAt(const std::string& in, const char* type, std::size_t from = 0)
{
    // The type is matched anywhere in the bytes, not only at atom boundaries; stepping back four
    // bytes lands on the size field before the type.
    return in.find(type, from) - 4;
}

std::string wholeAtom(const std::string& in, const char* type)
{
    std::size_t at = atomAt(in, type);
    // The atom's own size field, header included, says how many bytes to take.
    return in.substr(at, get32(in, at));
}

// Where the `nth` track (from 0) starts.
std::size_t nthTrack(const std::string& in, int nth)
{
    std::size_t at = atomAt(in, "trak");
    // Searching from eight bytes past the last track's start skips that track's own type.
    for (int i = 0; i < nth; ++i)
        at = atomAt(in, "trak", at + 8);
    return at;
}

// Puts `replacement` for the atom at `at`, and grows or shrinks every
// container around it, as the movies here keep their `moov` last.
std::string replaceAtom(std::string in, std::size_t at, const std::string& replacement)
{
    std::uint32_t oldSize = get32(in, at);
    auto grow = std::int64_t(replacement.size()) - std::int64_t(oldSize);
    for (const char* container : { "moov", "trak", "mdia", "minf", "stbl", "stsd", "hvc1" }) {
        for (std::size_t c = in.find(container); c != std::string::npos; c = in.find(container, c + 1)) {
            std::size_t start = c - 4;
            // A container is resized only when it starts before at and ends past it, that is, when
            // it encloses the atom. Replacing a 20-byte stts with a 28-byte one adds 8 to each
            // enclosing stbl, minf, mdia, trak and moov. stsd and hvc1 are listed so that an hvcC
            // inside a sample entry also grows its parents.
            if (start < at && start + get32(in, start) > at)
                put32(in, start, std::uint32_t(std::int64_t(get32(in, start)) + grow));
        }
    }
    // Sizes are patched before the splice, while at and every container start still point where
    // they were found.
    return in.replace(at, oldSize, replacement);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A run of track 1 claiming 83,886,080 samples, and the header that names the track.
const std::string& claimingRun()
{
    // A full atom with version and flags zero whose only field is the sample count; with no flags
    // set, no per-sample fields follow.
    static const std::string run = fullAtom("trun", 0, bigEndian32(83'886'080));
    return run;
}

std::string trackFragmentHeader()
{
    return fullAtom("tfhd", 0x020000, bigEndian32(1));
}

} // namespace

std::optional<CraftedMovieSources> makeCraftedMovieSources(const std::filesystem::path& folder)
{
    auto take = folder / "crafted-take.mov", plain = folder / "crafted-plain.mov";
    auto made = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30",
                               "-f", "lavfi", "-i", "sine=f=440:r=8000", "-t", "0.2", "-c:v", "libx264", "-pix_fmt",
                               "yuv420p", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", take.string() },
        60);
    auto madePlain
        = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30", "-t",
                         "0.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-an", plain.string() },
            60);
    // A run that did not start or was killed has no status, which also compares unequal to 0, so
    // any such run gives no sources.
    if (made.status != 0 || madePlain.status != 0)
        return std::nullopt;
    std::string bytes = readFile(take);
    // With frag_keyframe+empty_moov the moov comes before the fragments, so cutting at the first
    // moof, less its size field, leaves ftyp and moov.
    auto fragment = bytes.find("moof");
    if (fragment == std::string::npos)
        return std::nullopt;
    return CraftedMovieSources { bytes.substr(0, fragment - 4), readFile(plain) };
}

std::string trackFragmentInsideMovieExtends(const CraftedMovieSources& sources)
{
    // The mvex goes at the top level, after the moov.
    return sources.cutShortTake + atom("mvex", atom("traf", trackFragmentHeader() + claimingRun()));
}

std::vector<CraftedMovie> craftedMovies(const CraftedMovieSources& sources)
{
    const std::string& take = sources.cutShortTake;
    std::vector<CraftedMovie> movies;
    movies.push_back({ "a traf inside a top-level mvex", trackFragmentInsideMovieExtends(sources) });
    movies.push_back({ "a trun inside udta inside a top-level traf",
        take + atom("traf", trackFragmentHeader() + atom("udta", claimingRun())) });

    // The plain movie's sample tables nested four more sample tables deep
    // (nine containers from the top), claiming fifty million samples of one byte.
    std::string nested = sources.plainMovie;
    // In a full atom the entry count sits at offset 12, so the first stts entry's sample count is
    // at 16. In stsz the uniform sample size is at 12 and the sample count at 16.
    put32(nested, atomAt(nested, "stts") + 16, 50'000'000);
    put32(nested, atomAt(nested, "stsz") + 12, 1);
    put32(nested, atomAt(nested, "stsz") + 16, 50'000'000);
    std::string tables = wholeAtom(nested, "stbl");
    std::size_t tablesAt = atomAt(nested, "stbl"), tablesSize = tables.size();
    // Four wraps add 32 bytes. The original stbl plus four makes five, and with moov, trak, mdia
    // and minf that is nine.
    for (int i = 0; i < 4; ++i)
        tables = atom("stbl", tables);
    for (const char* container : { "moov", "trak", "mdia", "minf" }) {
        std::size_t at = atomAt(nested, container);
        // Only the first of each container is patched. All of them start before tablesAt, so
        // patching sizes first leaves tablesAt valid for the replace below.
        put32(nested, at, get32(nested, at) + std::uint32_t(tables.size() - tablesSize));
    }
    movies.push_back({ "sample tables nested nine deep", nested.replace(tablesAt, tablesSize, tables) });

    // Encryption by default for the last track, then three million samples' details.
    std::string scheme = fullAtom("schm", 0, "cenc" + bigEndian32(0x10000));
    std::string defaults
        = fullAtom("tenc", 0, std::string("\0\0\1\0", 4) + std::string(16, '\0') + "\x08" + std::string(8, '\0'));
    movies.push_back({ "tenc and senc claiming three million samples",
        take + scheme + defaults + fullAtom("senc", 0, bigEndian32(3'000'000)) });

    // The take's track 64 times over (each with its defaults), then 300,000 empty fragments.
    std::string header = wholeAtom(take, "moov");
    std::string track = wholeAtom(take, "trak"), defaultsOfTrack = wholeAtom(take, "trex");
    std::string extends = wholeAtom(header, "mvex");
    std::size_t extendsAt = atomAt(header, "mvex");
    // The moov payload, without its 8-byte header, up to mvex holds the take's own tracks; 62
    // copies of the first track follow them.
    std::string manyTracks = header.substr(8, extendsAt - 8);
    for (int i = 0; i < 62; ++i)
        manyTracks += track;
    // The new mvex keeps the original trex entries and adds one copy of the first trex for each
    // added track.
    manyTracks += atom(
        "mvex", extends.substr(8) + [&] {
            std::string more;
            for (int i = 0; i < 62; ++i)
                more += defaultsOfTrack;
            return more;
        }());
    manyTracks += header.substr(extendsAt + extends.size());
    std::string fragments;
    // Each empty moof is 8 bytes, 2,400,000 bytes in all.
    for (int i = 0; i < 300'000; ++i)
        fragments += atom("moof", "");
    // The take's bytes before its moov lead, then the rebuilt moov, then the fragments.
    movies.push_back({ "300,000 empty moof over 64 streams",
        take.substr(0, atomAt(take, "moov")) + atom("moov", manyTracks) + fragments });
    return movies;
}

std::optional<CostlyClipSources> makeCostlyClipSources(const std::filesystem::path& folder)
{
    // -bf 0 keeps the H.264 clip free of B-frames; -tag:v hvc1 makes the HEVC sample entry an
    // hvc1, one of the containers replaceAtom resizes.
    auto oneSecond = folder / "costly-one-second.mov", hevc = folder / "costly-hevc.mov";
    auto made = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=s=320x240:r=30", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "1", "-c:v",
                               "libx264", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", oneSecond.string() },
        60);
    auto madeHevc = runProgram(
        { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30", "-t", "0.2",
            "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1", "-an", hevc.string() },
        60);
    if (made.status != 0 || madeHevc.status != 0)
        return std::nullopt;
    return CostlyClipSources { readFile(oneSecond), readFile(hevc) };
}

namespace {

// The video track's sample tables (the first track) made to claim `samples`
// samples of `sampleSize` bytes in one chunk at the first sample's place
// plus `offsetPastStart`.
std::string claimingSamples(
    std::string movie, std::uint32_t samples, std::uint32_t sampleSize, std::uint64_t offsetPastStart = 0)
{
    std::size_t times = atomAt(movie, "stts");
    // The first stts entry's delta is kept for the single entry that replaces them all.
    std::uint32_t delta = get32(movie, times + 20);
    // Each replaceAtom shifts later bytes, so every following table is looked up afresh after the
    // one before is replaced.
    movie = replaceAtom(movie, times, fullAtom("stts", 0, bigEndian32(1) + bigEndian32(samples) + bigEndian32(delta)));
    movie = replaceAtom(
        movie, atomAt(movie, "stsz"), fullAtom("stsz", 0, bigEndian32(sampleSize) + bigEndian32(samples)));
    // One entry: from chunk 1, `samples` samples per chunk, sample description 1.
    movie = replaceAtom(movie, atomAt(movie, "stsc"),
        fullAtom("stsc", 0, bigEndian32(1) + bigEndian32(1) + bigEndian32(samples) + bigEndian32(1)));
    std::size_t chunks = atomAt(movie, "stco");
    // The first chunk's offset from stco, moved by offsetPastStart, becomes the single 64-bit co64
    // offset, since 32 bits cannot hold 1 TiB past it.
    std::uint64_t first = std::uint64_t(get32(movie, chunks + 16)) + offsetPastStart;
    return replaceAtom(movie, chunks,
        fullAtom(
            "co64", 0, bigEndian32(1) + bigEndian32(std::uint32_t(first >> 32)) + bigEndian32(std::uint32_t(first))));
}

} // namespace

std::vector<CraftedCostlyClip> costlyClips(const CostlyClipSources& sources)
{
    std::vector<CraftedCostlyClip> clips;
    // Just under what the header may hold in all, so only its holding costs.
    constexpr std::uint32_t zeros = (256u << 20) - (1u << 20);
    clips.push_back({ "a 255 MiB moov of zeros after a sound clip", sources.oneSecond + bigEndian32(zeros) + "moov",
        sources.oneSecond.size() + zeros });

    std::string hevc = sources.hevc;
    std::size_t configAt = atomAt(hevc, "hvcC");
    std::string config = wholeAtom(hevc, "hvcC");
    // Three bytes, then 65,535 pairs of zero bytes.
    std::string emptyUnits = std::string("\x27\xff\xff", 3) + std::string(2 * 65'535, '\0');
    // As many arrays of empty units as fit beside the parameter sets' own.
    std::string arrays;
    // The byte at payload offset 22 is read as the count of arrays already there and is then set
    // to 255; if it holds 4, 251 arrays are appended.
    for (int i = std::uint8_t(config[8 + 22]); i < 255; ++i)
        arrays += emptyUnits;
    config[8 + 22] = char(255);
    config = atom("hvcC", config.substr(8) + arrays);
    hevc = replaceAtom(hevc, configAt, config);
    clips.push_back({ "an hvcC of 255 arrays, 251 of 65,535 empty units", hevc, hevc.size() });

    std::string index = claimingSamples(sources.oneSecond, 6'000'000, 4096);
    // Six million samples of 4,096 bytes claim 24,576,000,000 bytes, while the file is 16 MiB.
    clips.push_back({ "6 million samples of 4,096 bytes in 16 MiB", index, 16u << 20 });
    return clips;
}

std::vector<CraftedCostlyClip> unreadableSampleClips(const CostlyClipSources& sources, const CraftedMovieSources& take)
{
    std::vector<CraftedCostlyClip> clips;
    // 30 samples in one chunk whose offset lies 2^40 bytes past where the first sample was.
    std::string far = claimingSamples(sources.oneSecond, 30, 4096, std::uint64_t(1) << 40);
    clips.push_back({ "a co64 chunk 1 TiB past the end", far, far.size() });
    std::string many = claimingSamples(sources.oneSecond, 150'000'000, 28);
    // 150,000,000 samples of 28 bytes claim 4,200,000,000 bytes, in a file of 4,294,967,296 bytes.
    clips.push_back({ "150 million samples in a 4 GiB file", many, std::uint64_t(4) << 30 });

    // Fragments of track 1 whose runs claim samples of the track's default size: none.
    std::string fragments;
    // Sequence numbers run from 1 to 200; each run claims 50 samples and, with no flags set, gives
    // no sizes of its own.
    for (std::uint32_t i = 1; i <= 200; ++i)
        fragments += atom("moof",
            fullAtom("mfhd", 0, bigEndian32(i))
                + atom("traf", fullAtom("tfhd", 0x020000, bigEndian32(1)) + fullAtom("trun", 0, bigEndian32(50))));
    // The fragments follow the take's moov directly, and a hole pads the file to 1 MiB.
    clips.push_back({ "200 fragments of empty samples", take.cutShortTake + fragments, 1u << 20 });
    return clips;
}

std::vector<CraftedCostlyClip> soundOddClips(const CostlyClipSources& sources)
{
    const std::string& clip = sources.oneSecond;
    std::vector<CraftedCostlyClip> clips;
    std::size_t edits = atomAt(clip, "edts");
    // The first edts found keeps its content and gains a whole copy of the second track, which
    // starts at nthTrack(clip, 1).
    std::string nested = replaceAtom(clip, edits,
        atom("edts",
            wholeAtom(clip, "edts").substr(8) + clip.substr(nthTrack(clip, 1), get32(clip, nthTrack(clip, 1)))));
    clips.push_back({ "a trak nested in an edts", nested, nested.size(), {} });
    std::string withUuid = clip + atom("uuid", std::string(16, '\x5a') + std::string(1000, '\1'));
    clips.push_back({ "a uuid atom", withUuid, withUuid.size(), {} });
    std::string events = clip;
    // Each pass adds one emsg and one prft, so 50,000 passes make 100,000 atoms; the last emsg
    // field is the pass number.
    for (int i = 0; i < 50'000; ++i)
        events += fullAtom("emsg", 0,
                      std::string("\0\0", 2) + bigEndian32(1000) + bigEndian32(0) + bigEndian32(0)
                          + bigEndian32(std::uint32_t(i)))
            + fullAtom("prft", 0, bigEndian32(1) + std::string(12, '\0'));
    clips.push_back({ "100,000 emsg and prft atoms", events, events.size(), {} });
    std::size_t header = atomAt(clip, "moov");
    constexpr std::uint64_t hole = std::uint64_t(4) << 30;
    // A size field of 1 means a 64-bit size follows the type. hole + 16 covers this 16-byte header
    // and the 4 GiB after it, so the moov starts right where last is written.
    std::string free = bigEndian32(1) + "free" + bigEndian32(std::uint32_t((hole + 16) >> 32))
        + bigEndian32(std::uint32_t(hole + 16));
    // bytes ends with the free header; size adds the hole and the moov's length, and the moov
    // itself is last, written at the file's end.
    clips.push_back({ "the moov after a 4 GiB hole", clip.substr(0, header) + free,
        header + 16 + hole + (clip.size() - header), clip.substr(header) });
    return clips;
}

bool writeCraftedClip(const std::filesystem::path& path, const CraftedCostlyClip& clip)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << clip.bytes;
        if (!clip.last.empty()) {
            // Seeking past what was written leaves a gap that reads as zeros between bytes and
            // last, and last then ends the file at exactly size.
            out.seekp(std::streamoff(clip.size - clip.last.size()));
            out << clip.last;
        }
        // The inner block closes the stream before truncate runs.
        if (!out)
            return false;
    }
    // truncate runs only when size exceeds bytes and extends the file to size. When last was
    // written, the file already has that length.
    return clip.size <= clip.bytes.size() || ::truncate(path.c_str(), off_t(clip.size)) == 0;
}
