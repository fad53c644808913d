#pragma once
// Internal to the movie module: what its FFmpeg-backed classes share —
// turning FFmpeg's error numbers into Error values, mapping our pixel formats
// and colour tags to FFmpeg's, quietening FFmpeg's console chatter, and the
// one way movies are opened for reading.
// FFmpeg's enumerations travel as int so that this header needs none of its
// headers.  Threading: all functions are safe from any thread.

#include "platform/foundation/PixelBuffer.h"
#include "platform/media/movie/MovieError.h"
// Decoders are opened with openMovieDecoder, the one decoding configuration
// shared with the reader program that judges outside files.
#include "platform/media/movie/MovieFileOpening.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

std::string ffmpegErrorText(int averror);
// "what: FFmpeg's reason".
Error movieErrorFromFFmpeg(MovieErrorCode code, const std::string& what, int averror);

// Keeps FFmpeg to warnings and errors on the console, and those few
// (FFmpegLogLimiter); safe to call often.
void configureFFmpegLogging();

int toAVPixelFormat(PixelFormat format);
int toAVColorPrimaries(ColorPrimaries primaries);
int toAVColorTransfer(TransferFunction transfer);
int toAVColorSpace(YCbCrMatrix matrix);
ColorPrimaries colorPrimariesFromAV(int primaries);
TransferFunction colorTransferFromAV(int transfer);
YCbCrMatrix colorSpaceFromAV(int space);
// The swscale coefficient table (SWS_CS_*) for FFmpeg's colour space of a
// decoded frame: BT.709 and BT.2020 as tagged, BT.601 otherwise.
int swscaleColorSpace(int space);

// Sends one frame (nullptr at the end) to an opened encoder and hands every
// packet it gives back to `sink`; `what` names the media in errors.
using PacketSink = std::function<ErrorOr<void>(AVPacket*)>;
ErrorOr<void> encodeFrame(AVCodecContext* encoder, AVFrame* frame, const PacketSink& sink, const std::string& what);

// The priming a sound encoder of `codecId` puts before the first sample, in
// samples: AAC's one frame of 1024; none for lossless and PCM.  Fragments
// cannot start a track before zero, so MovieFileMuxer starts the priming
// there, and MovieRemuxer puts it back before zero in the finished movie.
int soundPrimingSamples(int codecId);

struct FormatContextCloser {
    void operator()(AVFormatContext* context) const;
};
using FormatContextPointer = std::unique_ptr<AVFormatContext, FormatContextCloser>;

// Opens a local QuickTime/MPEG-4 file and reads its header, and nothing
// else: only the mov/mp4 demuxer and the file protocol are allowed (a
// playlist or other format in disguise is refused), references to other
// files inside the movie are not followed, and probing is bounded.  The
// file is opened once; its header must keep within MovieHeaderBudget
// before the demuxer reads it, and reading it keeps to the processor time
// the file was judged within (MovieReadingGate's limits).
ErrorOr<FormatContextPointer> openMovieForReading(const std::string& path);
