#pragma once
// FolderChooserViewController: picks a destination folder.  It lists the
// folders inside the one it shows (hidden ones left out); tapping one shows
// that folder's contents in a chooser pushed on the navigation controller,
// "Up" goes to the parent, "Choose" answers the shown folder and "Cancel"
// answers nothing.  `createInNavigationController` makes the whole picker.
//
// Threading: main thread only.

#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Button;
class Label;
class NavigationController;
class TableView;

class FolderChooserViewController final : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    using Completion = std::function<void(std::optional<std::string> folder)>;

    static std::shared_ptr<NavigationController> createInNavigationController(std::string folder, Completion completion);
    static std::shared_ptr<FolderChooserViewController> create(std::string folder, std::shared_ptr<Completion> completion);
    // The user's videos folder (XDG), else the home folder.
    static std::string defaultFolder();

    const std::string& folder() const { return m_folder; }
    const std::vector<std::string>& subfolders() const { return m_subfolders; }
    void choose();
    void cancel();
    void openSubfolder(std::size_t index);

    TableView* tableView() const { return m_tableView.get(); }
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath) override;
    std::string className() const override { return "FolderChooserViewController"; }

private:
    FolderChooserViewController(std::string folder, std::shared_ptr<Completion> completion);
    void answer(std::optional<std::string> folder);

    std::string m_folder;
    std::shared_ptr<Completion> m_completion; // shared by the choosers of one picker; answered once
    std::vector<std::string> m_subfolders;
    std::shared_ptr<TableView> m_tableView;
    std::shared_ptr<View> m_header;
    std::shared_ptr<Label> m_pathLabel;
    std::shared_ptr<Button> m_upButton;
    std::shared_ptr<Button> m_chooseButton;
    std::shared_ptr<Button> m_cancelButton;
};
