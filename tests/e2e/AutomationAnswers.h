#pragma once
// Helpers the end-to-end tests share: a temporary folder removed afterwards,
// an answer's "key=value" fields, and asking a state word until its answer
// shows what a test waits for (bounded in real time).

#include "tests/e2e/AppProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

struct TemporaryFolder {
    explicit TemporaryFolder(const std::string& name)
    {
        std::string pattern = "/tmp/skelliper-e2e-" + name + "-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

using AnswerFields = std::map<std::string, std::string>;

inline AnswerFields answerFields(const std::string& answer)
{
    AnswerFields values;
    std::istringstream in(answer);
    std::string item;
    while (in >> item) {
        if (auto at = item.find('='); at != std::string::npos)
            values[item.substr(0, at)] = item.substr(at + 1);
    }
    return values;
}

// Sends `command` until `wanted` holds for its answer, for up to `seconds` of real time.
inline AnswerFields waitForAnswer(
    AppProcess& app, const std::string& command, const std::function<bool(AnswerFields&)>& wanted, double seconds = 15)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto fields = answerFields(app.command(command));
    while (!wanted(fields) && std::chrono::steady_clock::now() < deadline) {
        app.command("wait 0.1");
        fields = answerFields(app.command(command));
    }
    return fields;
}
