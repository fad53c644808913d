/*
 * Lets the user browse folders and answer one, starting from a given folder or from defaultFolder.
 * Each chooser lists the non-hidden subfolders of m_folder, read once in viewDidLoad. Opening a
 * row or pressing Up pushes a fresh chooser for the new path onto the navigation stack rather than
 * reusing this one. Every chooser of one picker holds the same shared Completion, and answer
 * empties it before dismissing the picker, so it reports at most once.
 */
#include "platform/ui/FolderChooserViewController.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace {

constexpr double headerHeight = 56;
constexpr const char* cellIdentifier = "FolderCell";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as the empty string, which the callers treat as absent.
    return value ? value : "";
}

// The XDG_VIDEOS_DIR line of user-dirs.dirs, with $HOME expanded.
std::string videosFolderFromUserDirs(const std::string& home)
{
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/')
        config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        // Only lines starting with the key count and the first match wins; a missing or unreadable
        // file yields the empty string.
        if (line.rfind("XDG_VIDEOS_DIR=", 0) != 0)
            continue;
        // 15 is the length of the key plus '='. For example, XDG_VIDEOS_DIR="$HOME/Videos" with
        // home /home/u becomes /home/u/Videos after unquoting and expansion.
        auto value = line.substr(15);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        return value;
    }
    return "";
}

std::vector<std::string> subfoldersOf(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Skips '.', '..' and hidden entries alike; entries that are not directories are dropped
        // too.
        if (name.empty() || name[0] == '.')
            continue;
        if (FileManager::isDirectory(folder + "/" + name))
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorted by byte value, so for ASCII names uppercase comes before lowercase.
    std::sort(names.begin(), names.end());
    return names;
}

}

std::string FolderChooserViewController::defaultFolder()
{
    std::string home = environment("HOME");
    auto videos = videosFolderFromUserDirs(home);
    // Fallback order: the user-dirs videos folder if it exists, then $HOME/Videos, then $HOME, and
    // '/' when HOME is unset.
    if (!videos.empty() && FileManager::isDirectory(videos))
        return videos;
    if (!home.empty() && FileManager::isDirectory(home + "/Videos"))
        return home + "/Videos";
    return home.empty() ? "/" : home;
}

std::shared_ptr<NavigationController> FolderChooserViewController::createInNavigationController(
    std::string folder, Completion completion)
{
    // One shared Completion lets every chooser pushed later reach, and clear, the same callback.
    auto shared = std::make_shared<Completion>(std::move(completion));
    auto navigation = NavigationController::create(create(std::move(folder), shared));
    navigation->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    return navigation;
}

std::shared_ptr<FolderChooserViewController> FolderChooserViewController::create(
    std::string folder, std::shared_ptr<Completion> completion)
{
    return std::shared_ptr<FolderChooserViewController>(
        new FolderChooserViewController(std::move(folder), std::move(completion)));
}

FolderChooserViewController::FolderChooserViewController(std::string folder, std::shared_ptr<Completion> completion)
    : m_folder(std::move(folder))
    , m_completion(std::move(completion))
{
}

void FolderChooserViewController::loadView()
{
    auto root = View::create(Rect(0, 0, 1280, 720));
    root->setBackgroundColor(Color::white(0.1));
    m_header = View::create();
    m_header->setBackgroundColor(Color::white(0.16));
    m_pathLabel = Label::create();
    m_pathLabel->setTextColor(Color::white(1));
    m_pathLabel->setLineBreakMode(LineBreakMode::TruncateHead);
    m_pathLabel->setAccessibilityIdentifier("folder.path");
    m_header->addSubview(m_pathLabel);
    // Button actions capture a weak reference, so the buttons do not keep the controller alive.
    auto weak = weakFrom(this);
    auto button = [&](std::shared_ptr<Button>& target, const char* title, const char* identifier,
                      void (FolderChooserViewController::*action)()) {
        target = Button::create(ButtonType::Custom);
        target->setTitle(Strings::localized(title), ControlStateNormal);
        target->setTitleColor(Color::white(1), ControlStateNormal);
        target->setAccessibilityIdentifier(identifier);
        // Up is given no action here because it is wired below with the parent-path logic.
        if (action) {
            target->addTarget(ControlEventTouchUpInside, [weak, action](Control&, const Event*) {
                if (auto self = weak.lock())
                    (self.get()->*action)();
            });
        }
        m_header->addSubview(target);
    };
    button(m_upButton, "Up", "folder.up", nullptr);
    button(m_chooseButton, "Copy Here", "folder.choose", &FolderChooserViewController::choose);
    button(m_cancelButton, "Cancel", "folder.cancel", &FolderChooserViewController::cancel);
    m_upButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        auto self = weak.lock();
        if (!self || self->m_folder == "/")
            return;
        auto slash = self->m_folder.find_last_of('/');
        // The parent is the text before the last slash: /a/b gives /a and /a gives /, and a path
        // with no slash also gives /.
        auto parent = slash == 0 || slash == std::string::npos ? "/" : self->m_folder.substr(0, slash);
        if (auto* navigation = self->navigationController())
            navigation->pushViewController(create(parent, self->m_completion), true);
    });
    m_tableView = TableView::create();
    m_tableView->setAccessibilityIdentifier("folder.list");
    auto self = shared_from_this();
    // Aliasing shared pointers share ownership with the controller while pointing at its data
    // source and delegate bases.
    m_tableView->setDataSource(std::shared_ptr<TableViewDataSource>(self, static_cast<TableViewDataSource*>(this)));
    m_tableView->setTableDelegate(std::shared_ptr<TableViewDelegate>(self, static_cast<TableViewDelegate*>(this)));
    m_tableView->registerCell(cellIdentifier, [] { return TableViewCell::create(cellIdentifier); });
    m_tableView->setRowHeight(44);
    root->addSubview(m_header);
    root->addSubview(m_tableView);
    setView(root);
}

void FolderChooserViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_pathLabel->setText(m_folder);
    m_subfolders = subfoldersOf(m_folder);
    m_tableView->reloadData();
}

void FolderChooserViewController::viewDidLayoutSubviews()
{
    ViewController::viewDidLayoutSubviews();
    Rect b = view()->bounds();
    m_header->setFrame(Rect(0, 0, b.size.width, headerHeight));
    m_upButton->setFrame(Rect(8, 8, 60, headerHeight - 16));
    m_cancelButton->setFrame(Rect(b.size.width - 100, 8, 92, headerHeight - 16));
    m_chooseButton->setFrame(Rect(b.size.width - 220, 8, 112, headerHeight - 16));
    // With a 1280-wide view, the label spans 76 to 1052, Choose 1060 to 1172 and Cancel 1180 to
    // 1272; max keeps widths from going negative on narrow views.
    m_pathLabel->setFrame(Rect(76, 8, std::max(0.0, b.size.width - 304), headerHeight - 16));
    m_tableView->setFrame(Rect(0, headerHeight, b.size.width, std::max(0.0, b.size.height - headerHeight)));
}

std::int64_t FolderChooserViewController::numberOfRowsInSection(TableView&, std::int64_t)
{
    return std::int64_t(m_subfolders.size());
}

std::shared_ptr<TableViewCell> FolderChooserViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell(cellIdentifier, indexPath);
    if (indexPath.row >= 0 && indexPath.row < std::int64_t(m_subfolders.size())) {
        cell->textLabel().setText(m_subfolders[std::size_t(indexPath.row)]);
        cell->textLabel().setTextColor(Color::white(1));
    }
    cell->setBackgroundColor(Color::white(0.1));
    return cell;
}

void FolderChooserViewController::didSelectRowAtIndexPath(TableView&, IndexPath indexPath)
{
    if (indexPath.row >= 0)
        openSubfolder(std::size_t(indexPath.row));
}

void FolderChooserViewController::openSubfolder(std::size_t index)
{
    if (index >= m_subfolders.size())
        return;
    // At the root the leading folder is dropped, so / and usr give /usr rather than //usr.
    auto path = (m_folder == "/" ? "" : m_folder) + "/" + m_subfolders[index];
    if (auto* navigation = navigationController())
        navigation->pushViewController(create(path, m_completion), true);
}

void FolderChooserViewController::choose()
{
    answer(m_folder);
}

void FolderChooserViewController::cancel()
{
    answer(std::nullopt);
}

void FolderChooserViewController::answer(std::optional<std::string> folder)
{
    // The callback is taken and the shared one nulled first, so any later choose or cancel in this
    // picker finds it empty and only dismisses.
    auto completion = m_completion && *m_completion ? std::move(*m_completion) : Completion {};
    if (m_completion)
        *m_completion = nullptr;
    ViewController* picker = navigationController();
    if (!picker)
        picker = this;
    // Dismisses the navigation controller when there is one, so the whole picker closes without
    // animation; the answer is delivered after the dismissal.
    picker->dismissViewController(false);
    if (completion)
        completion(std::move(folder));
}
