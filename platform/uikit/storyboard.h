#pragma once
// The storyboard and nib loader: builds controllers, view trees, outlets,
// actions, segues and relationships from the JSON files under resources/
// (the format is described in resources/README.md).
//
// - Storyboard::load(path) reads and checks the whole file at once: bad
//   JSON, unknown classes, unknown keys and dangling scene or view
//   references are load errors (StoryboardError, naming the file and the
//   place), never silent fallbacks.
// - instantiateViewController(id) makes a new controller of the scene's
//   class; its view tree is built when the view loads (through
//   ViewController::setViewFactory), and outlets and actions are connected
//   then. An outlet or action the class does not declare throws there.
// - Segues get destination factories: each performance makes a new
//   destination. Tab bar and navigation relationships make their children
//   when the container is made. Embeds run while the view loads.
// - Loading installs the resources' providers: Nib::named reads
//   nibs/<Name>.nib.json, Image::named decodes PNGs from images/.
// - checkStoryboard(path) builds every scene, prototype and nib without
//   running any controller code (no viewDidLoad) and lists every problem,
//   including outlets and actions that a class declares and nothing
//   connects.
//
// Threads: main thread only, like the rest of the view layer.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/uikit/controller.h"
#include "platform/uikit/nib.h"

namespace zv::ui {

class StoryboardError : public std::runtime_error {
public:
    // `place`: where in the file ("line 3, column 7" for bad JSON, else a
    // JSON pointer with the scene, e.g. `/scenes/0/view/children/1 (scene "start")`).
    StoryboardError(std::string file, std::string place, const std::string& message);
    const std::string& file() const { return file_; }
    const std::string& place() const { return place_; }

private:
    std::string file_;
    std::string place_;
};

namespace storyboard_detail {
struct Document;
}

class Storyboard {
public:
    // Reads and checks the file; throws StoryboardError. The directory of
    // the file is the resources directory (nibs/ and images/ beside it), and
    // its providers are installed for Nib::named and Image::named.
    static Storyboard load(const std::string& path);
    // resourcesDirectory() + "/Main.storyboard.json".
    static Storyboard main();

    // The first of: $ZORIVEL_RESOURCES; the source tree's resources/ (when
    // it exists); "resources" next to the executable.
    static std::string resourcesDirectory();
    // Points Nib::named and Image::named at this directory.
    static void installResourceProviders(const std::string& resourcesDir);

    std::shared_ptr<ViewController> instantiateInitialViewController() const;
    // A new controller of the scene; throws StoryboardError for an unknown
    // identifier.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier) const;
    template <class T>
    std::shared_ptr<T> instantiateAs(const std::string& identifier) const {
        return std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
    }

    // Custom segues name a performer registered here (before they run).
    static void registerSeguePerformer(const std::string& name, std::function<void(StoryboardSegue&)> perform);

    const std::string& path() const;
    const std::string& resourcesDir() const;
    const std::string& initialSceneIdentifier() const;
    // Scene identifiers in file order.
    std::vector<std::string> sceneIdentifiers() const;

private:
    explicit Storyboard(std::shared_ptr<const storyboard_detail::Document> doc) : doc_(std::move(doc)) {}
    std::shared_ptr<const storyboard_detail::Document> doc_;
};

// A nib read from a file (nibs/<Name>.nib.json); throws StoryboardError.
std::shared_ptr<Nib> loadNib(const std::string& path);

// Every problem of the storyboard and of every nib beside it, one line
// each ("<file>: <place>: <what>"); empty when all is well.
std::vector<std::string> checkStoryboard(const std::string& path);

}  // namespace zv::ui
