#include "platform/media/movie/AssetWriterInput.h"

#include "platform/media/movie/AssetWriter.h"

AssetWriterInput::AssetWriterInput(MediaType type)
    : m_mediaType(type)
{
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::createVideo(const VideoOutputSettings& settings)
{
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Video));
    input->m_videoSettings = settings;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::createAudio(std::optional<AudioOutputSettings> settings)
{
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Audio));
    input->m_audioSettings = settings;
    return input;
}

bool AssetWriterInput::expectsMediaDataInRealTime() const
{
    std::lock_guard lock(m_mutex);
    return m_realTime;
}

void AssetWriterInput::setExpectsMediaDataInRealTime(bool realTime)
{
    std::lock_guard lock(m_mutex);
    m_realTime = realTime;
}

AffineTransform AssetWriterInput::transform() const
{
    std::lock_guard lock(m_mutex);
    return m_transform;
}

void AssetWriterInput::setTransform(const AffineTransform& transform)
{
    std::lock_guard lock(m_mutex);
    m_transform = transform;
}

std::int32_t AssetWriterInput::mediaTimeScale() const
{
    std::lock_guard lock(m_mutex);
    return m_mediaTimeScale;
}

void AssetWriterInput::setMediaTimeScale(std::int32_t timescale)
{
    std::lock_guard lock(m_mutex);
    m_mediaTimeScale = timescale > 0 ? timescale : 0;
}

std::optional<VideoSourceFormat> AssetWriterInput::sourceFormatHint() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceFormatHint;
}

void AssetWriterInput::setSourceFormatHint(std::optional<VideoSourceFormat> hint)
{
    std::lock_guard lock(m_mutex);
    m_sourceFormatHint = hint;
}

std::pair<std::shared_ptr<AssetWriter>, int> AssetWriterInput::writerAndTrack() const
{
    std::lock_guard lock(m_mutex);
    return { m_writer.lock(), m_track };
}

bool AssetWriterInput::isReadyForMoreMediaData() const
{
    auto [writer, track] = writerAndTrack();
    return writer && writer->isReadyForMoreMediaData(track);
}

bool AssetWriterInput::appendSampleBuffer(std::shared_ptr<SampleBuffer> sample)
{
    auto [writer, track] = writerAndTrack();
    if (!writer || !sample || sample->mediaType() != m_mediaType)
        return false;
    return writer->appendSampleBuffer(track, std::move(sample));
}

void AssetWriterInput::keepAsClosingSample(std::shared_ptr<SampleBuffer> sample)
{
    auto [writer, track] = writerAndTrack();
    if (writer && sample && sample->mediaType() == m_mediaType)
        writer->keepAsClosingSample(track, std::move(sample));
}
