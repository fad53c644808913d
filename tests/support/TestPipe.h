#pragma once
// TestPipe: both ends of a pipe, closed with the test, and a reader that
// takes what has come: for code that writes to a descriptor.

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

struct TestPipe {
    int read = -1, write = -1;
    TestPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~TestPipe()
    {
        closeRead();
        if (write >= 0)
            close(write);
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;
    void closeRead()
    {
        if (read >= 0)
            close(read);
        read = -1;
    }
    // What the reader gets once `lines` lines have come (or 5 s of real time have passed without any).
    std::string readLines(std::size_t lines)
    {
        return readWhile([&](const std::string& text) {
            return std::count(text.begin(), text.end(), '\n') < std::ptrdiff_t(lines);
        });
    }
    // What the reader gets once the text ends in `end` (or 5 s of real time have passed without any).
    std::string readUntil(const std::string& end)
    {
        return readWhile([&](const std::string& text) {
            return text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0;
        });
    }

private:
    template <typename More> std::string readWhile(More more)
    {
        std::string text;
        while (more(text)) {
            pollfd fd { read, POLLIN, 0 };
            if (poll(&fd, 1, 5000) <= 0)
                break;
            char chunk[65536];
            ssize_t n = ::read(read, chunk, sizeof chunk);
            if (n <= 0)
                break;
            text.append(chunk, std::size_t(n));
        }
        return text;
    }
};
