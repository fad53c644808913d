// Process entry: reads the command line, hands a launcher shortcut to an
// instance that is already running, opens the window (or runs offscreen when
// there is no display), and runs the application until it is closed or told
// to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which ends it as closing the
// window does.
#include "app/automation/AutomationChannel.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/SettingsManager.h"
#include "app/help/HelpAutomation.h"
#include "app/help/HelpStoryboard.h"
#include "app/library/LibraryAutomation.h"
#include "app/library/RecordedClipsSplitViewController.h"
#include "app/recorder/AppDelegate.h"
#include "app/recorder/AppEnvironment.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/RecorderAutomation.h"
#include "app/recorder/audio/AudioAutomation.h"
#include "app/settings/SettingsSplitViewController.h"
#include "platform/audio/AlsaAudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/ProcessEnding.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/Player.h"
#include "platform/system/LauncherShortcuts.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/TerminationSignals.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/ToolkitDemo.h"
#include "platform/ui/Window.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Options {
    std::optional<std::string> shortcut;
    bool offscreen = false;
    bool automation = false;
    Size size { 1280, 720 };
    double scale = 2;
};

void usage()
{
    StandardErrorLog::write(
        "usage: skelliper [--home DIR] [--shortcut ID] [--offscreen] [--size WxH] [--scale S] [--automation]");
    StandardErrorLog::write("       skelliper --version | --demo [--screenshot FILE]");
}

// A refused option says what was wrong with it, then how the command goes.
void refuseOption(const std::string& option, const std::string& why)
{
    StandardErrorLog::write("skelliper: " + option + ": " + why);
    usage();
}

// Ends the application (`quit`, a signal, the end of the automation's input):
// the run loop stops and the one ending follows (endApplication), as when
// the window's backend stops the loop for a closed window.  Runs on the main
// thread.
void terminateApplication()
{
    RunLoop::main().stop();
}

// The termination runs on the main thread as an ordinary task.  Call before
// any other thread starts.
void routeTerminationSignals()
{
    // A reader of the answers that has gone is told by EPIPE, and the app ends as `quit` ends it.
    std::signal(SIGPIPE, SIG_IGN);
    TerminationSignals::route([](int) { DispatchQueue::main()->async(terminateApplication); });
}

bool isSameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec;
}

std::string executablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("skelliper") : path.string();
}

// The app's one ending, in order, whatever it is still doing (ProcessEnding.h):
// nothing more is started that may be abandoned, what must last is closed,
// and the process leaves without destroying what its workers may still reach.
[[noreturn]] void endApplication(Application& application, AutomationChannel* automation)
{
    // Thumbnails, clips being opened and pictures being decoded are dropped
    // or abandoned.  The trail says how far an ending got.
    ProcessEnding::begin();
    BREADCRUMB("ending: work that may be abandoned is let go");
    // No reader outlives the app, stopped or not; a probe it cuts short comes back at once.
    MovieReadingGate::shared().end();
    BREADCRUMB("ending: no reader is left");
    // A take is finished and renamed, the controllers' state and the
    // statistics archived, the usage spool written, then the preferences.
    application.terminate();
    BREADCRUMB("ending: the application has terminated");
    // Settings still being saved reach the database before its handles close.
    RealmDatabase::closeAtEnding();
    // The answer to `quit` (or to the last line read) reaches its reader.
    if (automation)
        automation->finish();
    ProcessEnding::leave(0);
}

} // namespace

// Automation plugs and unplugs devices of the simulated audio session by name.
ErrorOr<void> plugSimulatedAudioDevice(const std::string& name, bool plug)
{
    using Device = SimulatedAudioSessionBackend::Device;
    static const std::map<std::string, Device (*)()> devices {
        { "headset", &Device::wiredHeadset },
        { "headphones", &Device::headphones },
        { "lineIn", &Device::lineIn },
        { "bluetooth", &Device::bluetoothHeadset },
        { "usb", &Device::usbAudioInterface },
        { "car", &Device::carAudio },
    };
    auto backend = std::dynamic_pointer_cast<SimulatedAudioSessionBackend>(AudioSession::sharedInstance()->backend());
    auto found = devices.find(name);
    if (!backend || found == devices.end())
        return Error(PlatformErrorDomain, 1, "no simulated device " + name);
    Device device = found->second();
    return plug ? backend->plug(device) : backend->unplug(device.UID);
}

namespace {

// The application from its command line to its ending; the status of a way
// out before the ending (a refused option, another instance, `--version`).
int runApplication(int argc, char** argv)
{
    Options options;
    std::optional<std::string> home;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        if (arg == "--home" && i + 1 < argc) {
            home = argv[++i];
            if (home->empty()) {
                StandardErrorLog::write("skelliper: --home needs a folder");
                usage();
                return 2;
            }
            AppHome::setPath(*home);
        } else if (arg == "--demo") {
            return ToolkitDemo::run(argc, argv);
        } else if (arg == "--version") {
            std::printf("Skelliper %s\n", SKELLIPER_VERSION);
            return 0;
        } else if (arg == "--shortcut") {
            options.shortcut = next().value_or("");
        } else if (arg == "--offscreen") {
            options.offscreen = true;
        } else if (arg == "--automation") {
            options.automation = true;
        } else if ((arg == "--size" || arg == "--scale") && i + 1 == argc) {
            refuseOption(arg == "--size" ? "--size WxH" : "--scale S", "the value is missing");
            return 2;
        } else if (arg == "--size") {
            auto value = next().value_or("");
            auto x = value.find('x');
            auto w = NumberText::parse(std::string_view(value).substr(0, x), 320, 8192);
            auto h = x == std::string::npos ? w : NumberText::parse(std::string_view(value).substr(x + 1), 240, 8192);
            if (x == std::string::npos || w.isError() || h.isError()) {
                refuseOption("--size WxH",
                    x == std::string::npos ? value + " is not WxH"
                        : w.isError()      ? w.error().localizedDescription
                                           : h.error().localizedDescription);
                return 2;
            }
            options.size = { w.value(), h.value() };
        } else if (arg == "--scale") {
            auto s = NumberText::parse(next().value_or(""), 1, 4);
            if (s.isError()) {
                refuseOption("--scale S", s.error().localizedDescription);
                return 2;
            }
            options.scale = s.value();
        } else {
            usage();
            return 2;
        }
    }
    auto homeFolder = AppHome::folder(AppHome::Folder::Home);
    if (homeFolder.isError()) {
        StandardErrorLog::write("skelliper: " + homeFolder.error().localizedDescription);
        return 1;
    }

    // An identifier from outside is bounded, valid UTF-8 and only ever looked up as a preset's key.
    if (options.shortcut && options.shortcut->empty()) {
        BREADCRUMB("shortcut without an identifier ignored");
        options.shortcut.reset();
    } else if (options.shortcut && !SingleInstance::isAcceptableIdentifier(*options.shortcut)) {
        StandardErrorLog::write("skelliper: the shortcut identifier is not acceptable; ignored");
        BREADCRUMB("unacceptable shortcut identifier ignored");
        options.shortcut.reset();
    }

    routeTerminationSignals();
    RunLoop::main().bindToCurrentThread();

    auto socketPath = SingleInstance::defaultSocketPath(AppHome::path());
    auto instance = SingleInstance::listen(socketPath, [](const std::string& identifier) {
        if (auto delegate = AppDelegate::shared())
            delegate->performActionForShortcutItem(AppDelegate::presetShortcutItem(identifier), nullptr);
    });
    if (instance.isError() && instance.error().code != SingleInstance::AlreadyRunning) {
        StandardErrorLog::write("skelliper: " + instance.error().localizedDescription);
        return 1;
    }
    if (instance.isError()) {
        if (!options.shortcut) {
            StandardErrorLog::write("skelliper: already running for " + AppHome::path());
            return 1;
        }
        auto sent = SingleInstance::send(socketPath, *options.shortcut);
        if (sent.isError()) {
            StandardErrorLog::write("skelliper: " + sent.error().localizedDescription);
            return 1;
        }
        return 0;
    }

    LauncherShortcuts::Configuration shortcuts;
    shortcuts.executable = executablePath();
    shortcuts.identifierKey = QVMShortcutInfoPresetIdentifierKey;
    if (home)
        shortcuts.extraArguments = { "--home", AppHome::path() };
    // Only the user's own home speaks for the launcher: a scratch or test home may be gone tomorrow.
    shortcuts.publishes = !home || isSameFolder(AppHome::path(), AppHome::defaultPath());
    LauncherShortcuts::shared().configure(std::move(shortcuts));

    std::unique_ptr<SdlBackend> backend;
    // Without a display server SDL would fall back to a framebuffer or dummy
    // driver that shows nothing; say so and draw offscreen instead.
    if (!options.offscreen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        StandardErrorLog::write("skelliper: no display; running offscreen");
        options.offscreen = true;
    }
    if (!options.offscreen) {
        auto created = SdlBackend::create({ .size = options.size });
        if (created.isError())
            StandardErrorLog::write(
                "skelliper: no display (" + created.error().localizedDescription + "); running offscreen");
        else
            backend = std::move(created.value());
    }
    if (!backend) {
        Screen::main().setBounds(Rect(0, 0, options.size.width, options.size.height));
        Screen::main().setScale(options.scale);
    }

    // The object graph every shared accessor answers from (AppEnvironment.h).
    AppEnvironment::install(AppEnvironment::assemble());
    // Screens opened from the recorder, by their storyboard names.
    RecordedClipsSplitViewController::registerStoryboard();
    HelpStoryboard::registerStoryboard();
    SettingsSplitViewController::registerStoryboard();
    // Clips play their sound on the desktop's sound device.
    Player::setAudioOutputFactory([] { return AlsaAudioOutput::create(); });
    // Clips from outside are judged apart once; the verdicts stay with the other caches.
    if (auto caches = AppHome::cachesDirectory(); !caches.isError())
        MovieReadingGate::shared().useVerdictFile(caches.value() + "/MovieVerdicts");

    auto& application = Application::shared();
    auto delegate = AppDelegate::create();
    application.setDelegate(delegate);
    auto window = Window::create();
    auto recorder = CameraRecorderViewController::create();
    delegate->setWindow(window);
    delegate->setRootViewController(recorder);

    Value launchOptions;
    if (options.shortcut)
        launchOptions = AppDelegate::launchOptionsWithShortcutItem(AppDelegate::presetShortcutItem(*options.shortcut));
    application.launch(launchOptions);
    window->setRootViewController(recorder);
    window->makeKeyAndVisible();
    application.becomeActive();

    std::shared_ptr<AutomationChannel> automation;
    if (options.automation) {
        AudioAutomation::setDevicePlugger(plugSimulatedAudioDevice);
        HelpAutomation::install();
        LibraryAutomation::install();
        auto words = RecorderAutomation::create(window, recorder, terminateApplication);
        automation = AutomationChannel::start(
            std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}), STDOUT_FILENO,
            [words](
                const std::string& line, AutomationChannel::Reply reply) { words->perform(line, std::move(reply)); },
            terminateApplication);
    }

    if (backend)
        backend->run();
    else
        RunLoop::main().run();
    endApplication(application, automation.get());
}

} // namespace

int main(int argc, char** argv)
{
    // Every way out leaves as the ending does: what standard error keeps is
    // handed over, and nothing a thread started meanwhile may reach is destroyed.
    ProcessEnding::leave(runApplication(argc, argv));
}
