#pragma once
// StubPrograms: a folder of stand-in desktop programs (`xdg-email`,
// `xdg-open`) put first on PATH for the life of the object, so hand-offs
// are tested without a desktop.  Each stub writes the arguments it got,
// one per NUL-terminated record, to "<name>.args" in the folder, then runs
// the given shell lines (for example "exit 4" or "sleep 2").
//
// Threading: make and drop on the test's thread; PATH is process-wide.

#include <filesystem>
#include <string>
#include <vector>

class StubPrograms {
public:
    StubPrograms();
    ~StubPrograms();
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    void add(const std::string& name, const std::string& shellLines = "exit 0");
    void remove(const std::string& name);
    // The arguments of the stub's last run; empty when it never ran.
    std::vector<std::string> arguments(const std::string& name) const;
    bool ran(const std::string& name) const;
    const std::filesystem::path& folder() const { return m_folder; }
    // PATH holding only the stub folder: every other program is absent.
    void onlyStubsOnPath();

private:
    std::filesystem::path m_folder;
    std::string m_oldPath;
    bool m_hadPath = false;
};
