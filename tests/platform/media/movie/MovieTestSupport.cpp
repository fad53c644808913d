/*
 * Builds synthetic pictures and tone blocks, writes them into a movie through AssetWriter, and
 * inspects the result with the ffprobe and ffmpeg programs or by scanning the file's bytes.
 * writeTestMovie drives the writer in a fixed order: create, add the inputs, startWriting, start
 * the session, append samples, then finishAndWait. The samples come from makeTestFrame (or the
 * movie's own makeFrame) and makeToneBlock. Each probe quotes its arguments with shellQuote, runs
 * the command through runCommand and parses the combined output text. The /proc readers measure
 * how far a piece of work raises resident memory.
 */
#include "tests/platform/media/movie/MovieTestSupport.h"

#include "platform/media/movie/AssetWriter.h"
#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

std::shared_ptr<PixelBuffer> makeTestFrame(PixelFormat format, int width, int height, int index)
{
    auto buffer = PixelBuffer::create(format, width, height);
    auto info = PixelFormatInfo::of(format);
    // The packed path writes four bytes per pixel, and the uint8 casts wrap the channel values
    // modulo 256.
    if (!info.isYUV) {
        for (int y = 0; y < height; ++y) {
            auto* row = buffer->row<std::uint8_t>(0, y);
            for (int x = 0; x < width; ++x) {
                row[4 * x] = std::uint8_t(x * 2 + index * 3);
                row[4 * x + 1] = std::uint8_t(y * 2);
                row[4 * x + 2] = std::uint8_t((x + y) + index * 5);
                row[4 * x + 3] = 255;
            }
        }
        return buffer;
    }
    // Plane 1 holds interleaved chroma pairs, so a row has twice its plane width in samples. Luma
    // stays within 16..215 and chroma within 96..159.
    for (int plane = 0; plane < 2; ++plane) {
        int samples = plane == 0 ? buffer->planeWidth(0) : buffer->planeWidth(1) * 2;
        for (int y = 0; y < buffer->planeHeight(plane); ++y) {
            for (int x = 0; x < samples; ++x) {
                int v = plane == 0 ? 16 + ((x + y + index * 4) % 200) : 128 + ((x / 2 + y + index) % 64) - 32;
                // For 16-bit formats the shifts multiply by 256: the 8-bit value becomes a 10-bit
                // code in the top ten bits. For example, v = 100 gives 400, which is stored as
                // 25600.
                if (info.bytesPerSample == 2)
                    buffer->row<std::uint16_t>(plane, y)[x] = std::uint16_t((v << 2) << 6);
                else
                    buffer->row<std::uint8_t>(plane, y)[x] = std::uint8_t(v);
            }
        }
    }
    return buffer;
}

std::shared_ptr<SampleBuffer> makeToneBlock(
    const AudioStreamFormat& format, int frames, std::int64_t start, Time presentationTime)
{
    std::vector<std::uint8_t> data(std::size_t(frames) * format.bytesPerFrame());
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number start + i, so consecutive blocks continue
        // the sine without a jump. The amplitude is half of full scale.
        double v = 0.5 * std::sin(2 * M_PI * 440 * double(start + i) / format.sampleRate);
        for (int c = 0; c < format.channelCount; ++c) {
            // Dividing bytesPerFrame by the channel count gives the bytes per sample, so channel c
            // sits at that many bytes times c within the frame.
            std::size_t at = std::size_t(i) * format.bytesPerFrame()
                + std::size_t(c) * (format.bytesPerFrame() / format.channelCount);
            // Any format other than Int16 is written as a 4-byte float.
            if (format.sampleFormat == AudioSampleFormat::Int16) {
                auto s = std::int16_t(v * 32767);
                std::memcpy(&data[at], &s, 2);
            } else {
                auto f = float(v);
                std::memcpy(&data[at], &f, 4);
            }
        }
    }
    return SampleBuffer::createAudio(format, std::move(data), presentationTime);
}

TestMovie makeTestMovie(VideoCodec codec, int width, int height, int frameRate, int frameCount)
{
    TestMovie m;
    m.video.codec = codec;
    m.video.width = width;
    m.video.height = height;
    m.video.averageBitRate = 2'000'000;
    m.video.expectedFrameDuration = Time(1, frameRate);
    m.sourceWidth = width;
    m.sourceHeight = height;
    m.frameRate = frameRate;
    m.frameCount = frameCount;
    return m;
}

bool finishAndWait(TestEnvironment& env, AssetWriter& writer)
{
    std::atomic<bool> finished { false };
    // The flag is atomic so the completion handler can set it while runUntil polls it. The
    // function returns false if runUntil gives up after its limit of 60.
    writer.finishWriting([&] { finished = true; });
    return env.runUntil([&] { return finished.load(); }, 60);
}

std::optional<std::string> writeTestMovie(TestEnvironment& env, const std::string& path, const TestMovie& movie)
{
    auto created = AssetWriter::create(path);
    if (created.isError())
        return created.error().description();
    auto writer = created.value();
    auto videoInput = AssetWriterInput::createVideo(movie.video);
    videoInput->setTransform(movie.transform);
    videoInput->setSourceFormatHint(movie.sourceFormatHint);
    // Inputs must be added before startWriting is called. A refusal is reported as text, not as
    // the writer's error.
    if (!writer->canAddInput(videoInput))
        return std::string("video input refused");
    writer->addInput(videoInput);
    std::shared_ptr<AssetWriterInput> audioInput;
    if (movie.audio) {
        audioInput = AssetWriterInput::createAudio(movie.audio);
        if (!writer->canAddInput(audioInput))
            return std::string("audio input refused");
        writer->addInput(audioInput);
    }
    if (!writer->startWriting())
        return writer->error() ? writer->error()->description() : "start refused";
    // Capture clocks count in nanoseconds from some arbitrary origin.
    const Time origin(5'000'000'000, 1'000'000'000);
    writer->startSessionAtSourceTime(origin);
    const int blockFrames = 1024;
    std::int64_t audioFrames = 0;
    for (int i = 0; i < movie.frameCount; ++i) {
        auto pixels = movie.makeFrame ? movie.makeFrame(i)
                                      : makeTestFrame(movie.sourceFormat, movie.sourceWidth, movie.sourceHeight, i);
        pixels->setColorPrimaries(movie.primaries);
        pixels->setTransferFunction(movie.transfer);
        pixels->setYCbCrMatrix(movie.matrix);
        // Frame times are counted in nanoseconds from the origin. For example, i = 3 at 30 fps is
        // 100,000,000 ns after the origin, which gives 5.1 s.
        Time t = origin + Time(i, movie.frameRate).convertScale(1'000'000'000);
        if (!videoInput->appendSampleBuffer(SampleBuffer::createVideo(pixels, t, Time(1, movie.frameRate))))
            return std::string("video frame refused");
        double videoEnd = double(i + 1) / movie.frameRate;
        // After each picture, 1024-frame tone blocks are appended until the audio covers that
        // picture's end. At 48 kHz and 30 fps, frame 0 ends at 1600 samples, so two blocks are
        // appended (audio reaches 2048). Audio therefore leads video by less than one block.
        while (audioInput && double(audioFrames) / movie.audioSource.sampleRate < videoEnd) {
            // Audio times use the sample rate as their time scale, so the block starting at frame
            // 2048 is 2048/48000 s after the origin.
            Time at = origin + Time(audioFrames, int(movie.audioSource.sampleRate));
            if (!audioInput->appendSampleBuffer(makeToneBlock(movie.audioSource, blockFrames, audioFrames, at)))
                return std::string("audio block refused");
            audioFrames += blockFrames;
        }
    }
    if (!finishAndWait(env, *writer))
        return std::string("finishing never completed");
    if (writer->status() != AssetWriterStatus::Completed)
        return writer->error() ? writer->error()->description() : "not completed";
    // No value means the file completed; any text is the reason it did not.
    return std::nullopt;
}

std::string shellQuote(const std::string& s)
{
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string runCommand(const std::string& command, int* exitStatus)
{
    std::string output;
    // Appending 2>&1 lets the caller see the program's complaints in the returned text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (exitStatus)
            *exitStatus = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    if (exitStatus)
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::map<std::string, std::string> probeStream(
    const std::string& path, const std::string& stream, const std::string& entries)
{
    // -count_frames makes ffprobe decode the stream, so counted-frame entries can be requested.
    std::string output = runCommand("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries "
        + shellQuote(entries) + " -of default=noprint_wrappers=1 " + shellQuote(path));
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return values;
}

std::vector<std::string> probeFramePts(const std::string& path)
{
    std::string output = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts "
                                    "-of csv=p=0 "
        + shellQuote(path));
    std::vector<std::string> pts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            pts.push_back(line.substr(0, line.find(','))); // side data may follow
    return pts;
}

bool playsCleanly(const std::string& path, std::string* messages)
{
    int status = 0;
    // With -v error, any message at all, even when the exit status is 0, counts as not playing
    // cleanly.
    std::string output = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f null -", &status);
    if (messages)
        *messages = output;
    return status == 0 && output.empty();
}

std::optional<std::array<int, 3>> readColrAtom(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto at = bytes.find("colrnclc");
    // The three codes follow the 8-byte tag, so 14 bytes must remain from its start. An unreadable
    // or empty file is never found and yields no value.
    if (at == std::string::npos || at + 14 > bytes.size())
        return std::nullopt;
    // This reads a big-endian 16-bit value: bytes 0x01 0x02 give 258.
    auto u16 = [&](size_t i) { return (std::uint8_t(bytes[i]) << 8) | std::uint8_t(bytes[i + 1]); };
    return std::array<int, 3> { u16(at + 8), u16(at + 10), u16(at + 12) };
}

std::optional<std::array<int, 9>> probeDisplayMatrix(const std::string& path)
{
    std::string output = runCommand("ffprobe -v error -select_streams v:0 -show_entries stream_side_data=displaymatrix "
                                    "-of default=noprint_wrappers=1 "
        + shellQuote(path));
    std::array<int, 9> m {};
    for (int row = 0; row < 3; ++row) {
        char label[16];
        // Each row is found by its label, the row index zero-padded to eight digits plus a colon;
        // row 1 is 00000001:. The nine label characters are skipped before the three numbers are
        // read.
        std::snprintf(label, sizeof label, "%08d:", row);
        auto at = output.find(label);
        if (at == std::string::npos)
            return std::nullopt;
        std::istringstream values(output.substr(at + 9));
        values >> m[row * 3] >> m[row * 3 + 1] >> m[row * 3 + 2];
    }
    return m;
}

std::uint64_t statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(key) + 1, nullptr, 10);
    }
    return 0;
}

std::uint64_t residentRiseMiB(const std::function<void()>& work)
{
    // Writing 5 to clear_refs starts the peak (VmHWM) afresh from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t before = statusKiB("VmRSS");
    work();
    std::uint64_t peak = statusKiB("VmHWM");
    // The KiB difference is truncated to MiB, so a rise from 100000 to 150000 KiB reports 48. A
    // peak no higher than the starting RSS gives 0.
    return peak > before ? (peak - before) / 1024 : 0;
}
