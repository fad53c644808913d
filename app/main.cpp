// Process entry.  Until the recorder screen exists the app starts, reports its
// version and home folder, and exits cleanly.
#include "platform/foundation/AppHome.h"
#include "platform/ui/ToolkitDemo.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc) {
            AppHome::setPath(argv[++i]);
        } else if (arg == "--demo") {
            return ToolkitDemo::run(argc, argv);
        } else if (arg == "--version") {
            std::printf("Skelliper %s\n", SKELLIPER_VERSION);
            return 0;
        }
    }
    auto home = AppHome::folder(AppHome::Folder::Home);
    if (home.isError()) {
        std::fprintf(stderr, "skelliper: %s\n", home.error().description().c_str());
        return 1;
    }
    std::printf("Skelliper %s\nhome: %s\n", SKELLIPER_VERSION, home.value().c_str());
    return 0;
}
