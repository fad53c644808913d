// What a script writes to the automation channel: any bytes, split into lines
// as the reader splits them, each line checked as the app checks it before
// running anything.
#include "fuzz/FuzzTargets.h"

#include "app/automation/AutomationLine.h"

#include <cstdlib>
#include <sstream>

int fuzzAutomationLine(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; AutomationLine::read(in, line);) {
        if (line.size() > AutomationLine::MaximumLength + 1)
            std::abort();
        auto parsed = AutomationLine::parse(line);
        if (parsed.isError()) {
            // A refusal is one line of answer.
            for (char c : parsed.error().localizedDescription)
                if (c == '\n' || c == '\0')
                    std::abort();
            continue;
        }
        // A taken line is short, holds no control character, and its command is one word.
        if (line.size() > AutomationLine::MaximumLength)
            std::abort();
        for (char c : line)
            if (c == '\0' || c == '\n')
                std::abort();
        if (parsed->command.find_first_of(" \t\r") != std::string::npos)
            std::abort();
    }
    return 0;
}
