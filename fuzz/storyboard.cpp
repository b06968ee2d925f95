// The storyboard loader over a storyboard file of the fuzzer's bytes, beside
// the application's nibs and images. A file that loads is then checked scene
// by scene. Every fault must be a StoryboardError.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/uikit/storyboard.h"
#include "platform/uikit/uikit.h"
#include "tests/storyboard/standin.h"

namespace {

std::filesystem::path dir;

// Stands for an application class the storyboards name.
template <class Base>
void standIn(const std::string& name) {
    zv::ui::ClassRegistry::shared().add(name, [name] { return std::make_shared<zv::ui::sbtest::Standin<Base>>(name); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace zv::ui;
    char pattern[] = "/tmp/zv-fuzz-storyboard-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir = pattern;
    for (const char* sub : {"nibs", "images"})
        std::filesystem::create_directory_symlink(std::filesystem::path(ZV_RESOURCES_SOURCE) / sub, dir / sub);
    std::atexit([] { std::filesystem::remove_all(dir); });
    // The application's classes and the loader tests' ones.
    standIn<TabBarController>("MyTabViewController");
    for (const char* name : {"SplashViewController", "LiveViewController", "VODMoviesViewController",
                             "VODShowsViewController", "OneViewController", "fakViewController", "TwoViewController",
                             "LivViewController", "OneeViewController", "AdvancedPlayerViewController",
                             "DetailController", "ShowcaseController", "FormController", "ActionController"})
        standIn<ViewController>(name);
    for (const char* name : {"LoginViewController", "InfoTableViewController", "SettingViewController",
                             "SettingsViewController", "ContainerTableViewController"})
        standIn<TableViewController>(name);
    for (const char* name : {"OneItemCell", "TileCell", "liveCategoryCollectionCell"}) standIn<CollectionViewCell>(name);
    standIn<TableViewCell>("siriCell");
    standIn<View>("WKWebView");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file = (dir / "Fuzz.storyboard.json").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        zv::ui::Storyboard::load(file);
    } catch (const zv::ui::StoryboardError&) {
        return 0;
    }
    zv::ui::checkStoryboard(file);
    return 0;
}
