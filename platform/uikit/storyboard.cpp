// The storyboard's public face: loading, the resources directory and its
// providers, instantiating scenes. Reading is in storyboard_parse.cpp,
// checking in storyboard_check.cpp, building in storyboard_build.cpp.
#include "platform/uikit/storyboard.h"

#include <cstdlib>
#include <filesystem>

#include "platform/uikit/storyboard_detail.h"

namespace zv::ui {

namespace fs = std::filesystem;

// what() reads "file: place: message".
StoryboardError::StoryboardError(std::string file, std::string place, const std::string& message)
    : std::runtime_error(file + ": " + place + ": " + message), file_(std::move(file)), place_(std::move(place)) {}

using namespace storyboard_detail;

using namespace storyboard_detail;

Storyboard Storyboard::load(const std::string& path) {
    Report r;
    auto doc = loadDocument(path, r);
    if (!r.errors.empty()) {
        const auto& first = r.errors.front();
        std::string message = first.what();
        // Strips the "file: place: " prefix that what() adds, whose two separators make the extra
        // 4. Example: file "a.json" and place "/scenes" drop 6 + 7 + 4 = 17 characters.
        message = message.substr(first.file().size() + first.place().size() + 4);
        if (r.errors.size() > 1)
            message += " (and " + std::to_string(r.errors.size() - 1) + " more; checkStoryboard lists them all)";
        throw StoryboardError(first.file(), first.place(), message);
    }
    // Providers are installed only after an error-free load, so a failed load leaves the previous
    // providers in place.
    installResourceProviders(doc->res->dir);
    return Storyboard(std::move(doc));
}

Storyboard Storyboard::main() { return load(resourcesDirectory() + "/Main.storyboard.json"); }

std::string Storyboard::resourcesDirectory() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("ZORIVEL_RESOURCES"); env && *env) return env;
    std::error_code ec;
#ifdef ZORIVEL_SOURCE_RESOURCES
    // The compile-time source path is used only if it exists at run time.
    if (fs::is_directory(ZORIVEL_SOURCE_RESOURCES, ec)) return ZORIVEL_SOURCE_RESOURCES;
#endif
    // A failed link read falls back to "resources" relative to the working directory.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "resources";
    return (exe.parent_path() / "resources").string();
}

void Storyboard::installResourceProviders(const std::string& resourcesDir) {
    auto res = resourcesFor(resourcesDir);
    Nib::setProvider([res](const std::string& name) -> std::shared_ptr<Nib> {
        auto doc = res->nib(name);
        // A name with no nib document gives nullptr.
        return doc ? makeNib(doc) : nullptr;
    });
    Image::setNamedImageProvider([res](const std::string& name) { return res->image(name); });
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    // The Where names the place an error reports, for example an unknown initial identifier.
    return instantiate(doc_, doc_->initial, Where{doc_->file, "/initialScene", ""});
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) const {
    return instantiate(doc_, identifier, Where{doc_->file, "/scenes", ""});
}

const std::string& Storyboard::path() const { return doc_->file; }
const std::string& Storyboard::resourcesDir() const { return doc_->res->dir; }
const std::string& Storyboard::initialSceneIdentifier() const { return doc_->initial; }
std::vector<std::string> Storyboard::sceneIdentifiers() const { return doc_->ids; }

void Storyboard::registerSeguePerformer(const std::string& name, std::function<void(StoryboardSegue&)> perform) {
    // Registering a name again replaces the earlier performer.
    seguePerformers()[name] = std::move(perform);
}

std::shared_ptr<Nib> loadNib(const std::string& path) { return makeNib(loadNibDocument(path, nullptr)); }

}  // namespace zv::ui
