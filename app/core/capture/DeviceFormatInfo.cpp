#include "app/core/capture/DeviceFormatInfo.h"

#include <map>
#include <mutex>

namespace {

std::mutex s_mutex;
// Entries of formats whose DeviceFormatInfo has gone are replaced on the next
// request; a format stays alive as long as its DeviceFormatInfo does, so an
// address is never reused while its entry is live.
std::map<const CaptureDeviceFormat*, std::weak_ptr<const DeviceFormatInfo>> s_infos;

}

std::shared_ptr<const DeviceFormatInfo> DeviceFormatInfo::forFormat(
    const std::shared_ptr<const CaptureDeviceFormat>& format)
{
    if (!format)
        return nullptr;
    std::lock_guard lock(s_mutex);
    auto& entry = s_infos[format.get()];
    if (auto existing = entry.lock())
        return existing;
    for (auto it = s_infos.begin(); it != s_infos.end();) {
        if (it->second.expired() && it->first != format.get())
            it = s_infos.erase(it);
        else
            ++it;
    }
    auto info = std::shared_ptr<const DeviceFormatInfo>(new DeviceFormatInfo(format));
    s_infos[format.get()] = info;
    return info;
}

std::shared_ptr<const CaptureDeviceFormat> DeviceFormatInfo::platformFormat(
    const std::shared_ptr<const CaptureDeviceFormatInfo>& format)
{
    auto info = std::dynamic_pointer_cast<const DeviceFormatInfo>(format);
    return info ? info->m_format : nullptr;
}

std::vector<CaptureDeviceFormatInfo::FrameRateRange> DeviceFormatInfo::videoSupportedFrameRateRanges() const
{
    return m_format->videoSupportedFrameRateRanges(); // one range type from the foundation on both sides
}

std::uint32_t DeviceFormatInfo::mediaSubType() const
{
    return static_cast<std::uint32_t>(m_format->mediaSubType());
}

std::vector<int> DeviceFormatInfo::supportedColorSpaces() const
{
    std::vector<int> spaces;
    for (auto space : m_format->supportedColorSpaces())
        spaces.push_back(static_cast<int>(space));
    return spaces;
}

bool DeviceFormatInfo::isVideoStabilizationModeSupported(long mode) const
{
    return m_format->isVideoStabilizationModeSupported(static_cast<CaptureVideoStabilizationMode>(mode));
}
