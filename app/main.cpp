// Process entry.  Until the recorder screen exists the app starts, reports its
// version and home folder, and exits cleanly.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string home;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--home" && i + 1 < argc)
            home = argv[++i];
        else if (arg == "--version") {
            std::printf("Skelliper %s\n", SKELLIPER_VERSION);
            return 0;
        }
    }
    if (home.empty()) {
        const char* env = std::getenv("SKELLIPER_HOME");
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* userHome = std::getenv("HOME");
        if (env && *env)
            home = env;
        else if (xdg && *xdg)
            home = std::string(xdg) + "/skelliper";
        else
            home = std::string(userHome ? userHome : ".") + "/.local/share/skelliper";
    }
    std::printf("Skelliper %s\nhome: %s\n", SKELLIPER_VERSION, home.c_str());
    return 0;
}
