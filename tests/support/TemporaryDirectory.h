#pragma once
// A fresh folder of the test's own under the system's temporary folder
// ($TMPDIR, else /tmp), removed with everything in it when the object goes.
// Tests that run at once never share a path.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path makeTemporaryDirectory(std::string_view prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "skelliper")
        : m_path(makeTemporaryDirectory(prefix))
    {
    }
    ~TemporaryDirectory()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string string() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};
