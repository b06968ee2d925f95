#pragma once
// Private to the storyboard loader (storyboard*.cpp): the parsed documents,
// places for messages, typed values, and the steps the loader's parts call
// across files. Main thread only, like the loader.
//
// - storyboard_parse.cpp reads files, typed values, resources and documents;
// - storyboard_check.cpp checks a document's structure when it is read and
//   checks a whole storyboard with its nibs (checkStoryboard);
// - storyboard_build.cpp builds controllers, views, prototypes and nibs.
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/uikit/storyboard.h"
#include "platform/uikit/uikit.h"

namespace zv::ui::storyboard_detail {

using json = nlohmann::json;

inline std::string quote(const std::string& s) { return "\"" + s + "\""; }

// --- places ---

std::string escapeKey(const std::string& key);

// Where a node sits: the file, its JSON pointer and the scene, prototype or
// nib it belongs to (for messages a person can follow).
struct Where {
    std::string file;
    std::string pointer;
    std::string context;

    Where operator/(const std::string& key) const { return {file, pointer + "/" + escapeKey(key), context}; }
    Where operator/(const char* key) const { return *this / std::string(key); }
    Where operator/(std::size_t index) const { return {file, pointer + "/" + std::to_string(index), context}; }
    Where in(std::string ctx) const { return {file, pointer, std::move(ctx)}; }
    std::string place() const {
        std::string p = pointer.empty() ? "/" : pointer;
        if (!context.empty()) p += " (" + context + ")";
        return p;
    }
};

[[noreturn]] inline void fail(const Where& w, const std::string& message) {
    throw StoryboardError(w.file, w.place(), message);
}

// Problems found while checking a whole file: all of them, not the first.
struct Report {
    std::vector<StoryboardError> errors;
    void add(const Where& w, const std::string& message) { errors.emplace_back(w.file, w.place(), message); }
};

// --- typed values (storyboard_parse.cpp); each fails with the place ---

const char* typeName(const json& v);
[[noreturn]] void wrongType(const json& v, const Where& w, const char* expected);
std::string getString(const json& v, const Where& w);
double getNumber(const json& v, const Where& w);
bool getBool(const json& v, const Where& w);
int getInt(const json& v, const Where& w);
Rect getRect(const json& v, const Where& w);
Size getSize(const json& v, const Where& w);
EdgeInsets getInsets(const json& v, const Where& w);
const json& need(const json& obj, const char* key, const Where& w);
void needObject(const json& v, const Where& w);
void needArray(const json& v, const Where& w);
Color getColor(const json& v, const Where& w);
Font getFont(const json& v, const Where& w);
ControlState getState(const std::string& s, const Where& w);
ControlEvents getEvent(const std::string& s, const Where& w);
ModalPresentationStyle getPresentation(const json& v, const Where& w);
SegueKind getSegueKind(const json& v, const Where& w);
TextAlignment getAlignment(const json& v, const Where& w);
unsigned getAutoresizing(const json& v, const Where& w);

template <class E>
using EnumTable = std::initializer_list<std::pair<const char*, E>>;

template <class E>
E getEnum(const json& v, const Where& w, EnumTable<E> table) {
    std::string s = getString(v, w);
    for (auto& [name, value] : table)
        if (s == name) return value;
    std::string names;
    for (auto& [name, value] : table) names += (names.empty() ? "" : ", ") + std::string(name);
    fail(w, "unknown value " + quote(s) + " (one of: " + names + ")");
}

// A nib, prototype or image name must stay inside its folder.
bool isPlainName(const std::string& name);
std::string readFile(const std::string& path);
json parseFile(const std::string& path);

// --- resources: images and nibs of one directory ---

struct NibDocument;

struct Resources {
    std::string dir;
    std::map<std::string, Image> images;  // null: missing or undecodable
    std::map<std::string, std::shared_ptr<const NibDocument>> nibs;

    // The bundled image, decoded once; a null image when there is none.
    Image image(const std::string& name);
    std::shared_ptr<const NibDocument> nib(const std::string& name);

private:
    Image decode(const std::string& name) const;
};

// One per directory, for the life of the process.
std::shared_ptr<Resources> resourcesFor(const std::string& dir);

// --- the documents ---

struct Document {
    std::string file;
    std::shared_ptr<Resources> res;
    json root;
    std::string initial;
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::size_t> index;
    // Per scene: embed container view id -> the accessibility identifier
    // the segue finds it by.
    std::vector<std::map<std::string, std::string>> embedContainers;
    // Relationships or embeds loop: no scene can be made.
    bool loops = false;

    const json& scene(std::size_t i) const { return root["scenes"][i]; }
    Where sceneWhere(std::size_t i) const {
        return Where{file, "/scenes/" + std::to_string(i), "scene " + quote(ids[i])};
    }
};

struct NibDocument {
    std::string file;
    std::string name;
    // Weak: the resources cache this document.
    std::weak_ptr<Resources> res;
    std::string resourcesDir;
    json root;
};

using DocPtr = std::shared_ptr<const Document>;

// Reads and checks a storyboard; problems go to `r` (bad JSON throws).
std::shared_ptr<Document> loadDocument(const std::string& path, Report& r);
// Reads and checks a nib; without a report the first problem throws.
std::shared_ptr<const NibDocument> loadNibDocument(const std::string& path, Report* report);

// --- checks of the structure as a file is read (storyboard_check.cpp) ---

void checkKeys(const json& obj, const Where& w, const std::set<std::string_view>& allowed, const char* what,
               Report& r);
void validateScene(Document& d, std::size_t index, Report& r);
// The objects and constraints of a nib that is a JSON object.
void validateNib(const NibDocument& d, const Where& w, Report& r);
// Relationships and embeds make their children at once: a loop among them
// would never end.
void checkCycles(Document& d, Report& r);

// --- building (storyboard_build.cpp) ---

// What the checker records while objects are built.
struct Check {
    struct Entry {
        std::shared_ptr<Object> object;
        std::string place;
        bool owner = false;
        std::set<std::string> actions;  // connected to this object
    };
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::string>> missingImages;  // name, place
};

// One id space: a scene (controller, view tree, static cells), one
// prototype cell, or one nib.
struct Scope {
    std::string file;
    std::string context;
    std::shared_ptr<const void> keep;  // the document the nodes live in
    std::shared_ptr<Resources> res;
    std::shared_ptr<Object> owner;  // action target; "owner" in outlets
    std::shared_ptr<ViewController> controller;
    std::unordered_map<std::string, std::shared_ptr<Object>> ids;
    struct Outlet {
        std::shared_ptr<Object> from;
        std::string name;
        std::string target;
        Where where;
    };
    std::vector<Outlet> outlets;
    std::set<std::string> connectedActions;
    std::vector<std::pair<std::shared_ptr<Object>, std::string>> created;
    Check* check = nullptr;
};

// Keys every view object may have besides its class's properties.
const std::set<std::string_view>& structuralKeys();
// The keys the classes register as properties.
const std::set<std::string>& propertyKeys();

Image getImage(const json& v, const Where& w, Scope& s);
std::shared_ptr<View> buildView(const json& j, const Where& w, Scope& s, std::initializer_list<std::string_view> extra);
std::shared_ptr<View> buildSceneView(const DocPtr& doc, std::size_t index, ViewController& owner, Check* check);
std::shared_ptr<ViewController> instantiate(const DocPtr& doc, const std::string& id, const Where& from);
std::vector<std::shared_ptr<Object>> buildNib(const std::shared_ptr<const NibDocument>& d, Check* check);
std::shared_ptr<Nib> makeNib(const std::shared_ptr<const NibDocument>& d);
std::map<std::string, std::function<void(StoryboardSegue&)>>& seguePerformers();

}  // namespace zv::ui::storyboard_detail
