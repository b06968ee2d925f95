// Checking storyboards and nibs: the structure of a file as it is read
// (every problem, with its place), and checkStoryboard, which builds every
// scene, prototype and nib and lists what is left unconnected.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/uikit/storyboard_detail.h"

namespace zv::ui {

namespace storyboard_detail {

namespace fs = std::filesystem;

// Reports each key of obj that is not in allowed, with the whole allowed list in set order. For a
// tab object with a key "x", the message ends "(tab keys: image, scene, selectedImage, tag,
// title)". It only reports and never stops the check.
void checkKeys(const json& obj, const Where& w, const std::set<std::string_view>& allowed, const char* what,
               Report& r) {
    for (auto& [key, value] : obj.items())
        if (!allowed.count(key)) {
            std::string list;
            for (auto k : allowed) list += (list.empty() ? "" : ", ") + std::string(k);
            r.add(w / key, "unknown key " + quote(key) + " (" + what + " keys: " + list + ")");
        }
}

namespace {

// Reports a missing class, a non-string class, or one the class registry does not know, and then
// returns false. The callers here ignore the result and go on checking the rest.
bool checkClass(const json& obj, const Where& w, Report& r) {
    auto it = obj.find("class");
    if (it == obj.end()) {
        r.add(w, "missing \"class\"");
        return false;
    }
    if (!it->is_string()) {
        r.add(w / "class", "expected a string");
        return false;
    }
    if (!ClassRegistry::shared().contains(it->get<std::string>())) {
        r.add(w / "class", "unknown class " + quote(it->get<std::string>()));
        return false;
    }
    return true;
}

// The ids of one scope and the references into it.
struct IdSpace {
    std::map<std::string, std::string> ids;  // id -> pointer of the view (or other object)
    // Ids given to views, the only ones an embed segue may name as its container.
    std::set<std::string> viewIds;
    std::map<std::string, std::string> accessIds;  // view id -> its accessibilityIdentifier
    // Outlet and constraint targets, collected during the walk and checked only by resolve after
    // the whole scope is read, so references may come before their ids.
    std::vector<std::pair<std::string, Where>> refs;
    // Segue triggers, checked by validateScene against the scene's segue ids.
    std::vector<std::pair<std::string, Where>> segueRefs;

    // Follows the builder's registerId, but records problems and continues. A non-string, empty or
    // "owner" id is reported, and a duplicate is reported at its later place while the first place
    // is kept.
    void add(const json& v, const Where& w, bool isView, Report& r) {
        if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>() == "owner") {
            r.add(w, "an id must be a non-empty name other than \"owner\"");
            return;
        }
        std::string id = v.get<std::string>();
        if (!ids.emplace(id, w.pointer).second) r.add(w, "duplicate id " + quote(id));
        if (isView) viewIds.insert(id);
    }
    // "owner" always resolves, as in the builder's lookup.
    void resolve(const std::string& scopeName, Report& r) const {
        for (auto& [id, w] : refs)
            if (id != "owner" && !ids.count(id)) r.add(w, "no object with id " + quote(id) + " in " + scopeName);
    }
};

// Declared ahead because prototypes, table rows and background views recurse into it.
void validateView(const json& j, const Where& w, IdSpace& space, bool inPrototype, Report& r);

// Only target ids are collected here; whether the class has the outlet or can hold the target is
// found only by the build.
void validateOutletRefs(const json& v, const Where& w, IdSpace& space, Report& r) {
    if (!v.is_object()) {
        r.add(w, "expected an object of outlet name -> id");
        return;
    }
    for (auto& [name, target] : v.items()) {
        if (!target.is_string())
            r.add(w / name, "expected the id of an object, found " + std::string(typeName(target)));
        else
            space.refs.emplace_back(target.get<std::string>(), w / name);
    }
}

// Constraint ids join the scope as non-view ids, so they cannot be embed containers.
void validateConstraints(const json& v, const Where& w, IdSpace& space, Report& r) {
    if (!v.is_array()) {
        r.add(w, "expected an array of constraints");
        return;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& c = v[i];
        if (!c.is_object()) {
            r.add(w / i, "expected an object");
            continue;
        }
        if (c.contains("id")) space.add(c["id"], w / i / "id", false, r);
        if (!c.contains("view") || !c["view"].is_string())
            r.add(w / i, "a constraint needs \"view\", the id of its view");
        else
            space.refs.emplace_back(c["view"].get<std::string>(), w / i / "view");
    }
}

// Each prototype gets its own IdSpace, as buildPrototype gives each cell a fresh scope, so its
// references resolve only inside the cell. inPrototype is true, so segue triggers are reported. A
// missing or non-string reuseIdentifier is reported, and checking goes on with an empty name in
// the place.
void validatePrototypes(const json& v, const Where& w, const std::string& context, Report& r) {
    if (!v.is_array()) {
        r.add(w, "expected an array of prototype cells");
        return;
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& p = v[i];
        Where pw = w / i;
        if (!p.is_object()) {
            r.add(pw, "expected an object");
            continue;
        }
        std::string reuse = p.contains("reuseIdentifier") && p["reuseIdentifier"].is_string()
                                ? p["reuseIdentifier"].get<std::string>()
                                : std::string();
        if (reuse.empty()) r.add(pw, "a prototype needs a \"reuseIdentifier\"");
        IdSpace cell;
        Where cw = pw.in("prototype " + quote(reuse) + " of " + context);
        validateView(p, cw, cell, true, r);
        if (p.contains("constraints")) validateConstraints(p["constraints"], cw / "constraints", cell, r);
        cell.resolve("prototype " + quote(reuse), r);
    }
}

// Walks one view and everything nested in it, reporting every problem and continuing past it.
// Children, background views and table rows share the caller's IdSpace; prototypes get their own.
void validateView(const json& j, const Where& w, IdSpace& space, bool inPrototype, Report& r) {
    if (!j.is_object()) {
        r.add(w, "expected a view object");
        return;
    }
    checkClass(j, w, r);
    for (auto& [key, value] : j.items()) {
        Where kw = w / key;
        if (key == "class") continue;
        if (key == "id") {
            space.add(value, kw, true, r);
            // The accessibility identifier is remembered by view id only when both are strings;
            // validateScene uses it to label embed containers.
            if (j.contains("accessibilityIdentifier") && j["accessibilityIdentifier"].is_string() && value.is_string())
                space.accessIds[value.get<std::string>()] = j["accessibilityIdentifier"].get<std::string>();
        } else if (key == "children" || key == "gestures") {
            if (!value.is_array()) {
                r.add(kw, "expected an array");
                continue;
            }
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (key == "children") {
                    validateView(value[i], kw / i, space, inPrototype, r);
                } else if (!value[i].is_object()) {
                    r.add(kw / i, "expected an object");
                } else {
                    checkClass(value[i], kw / i, r);
                    if (value[i].contains("id")) space.add(value[i]["id"], kw / i / "id", false, r);
                }
            }
        } else if (key == "backgroundView" || key == "selectedBackgroundView") {
            validateView(value, kw, space, inPrototype, r);
        } else if (key == "sections") {
            if (!value.is_array()) {
                r.add(kw, "expected an array of sections");
                continue;
            }
            for (std::size_t i = 0; i < value.size(); ++i) {
                const json& sec = value[i];
                // Each section must be an object with a "rows" array, and each row is a view in
                // the same IdSpace.
                if (!sec.is_object() || !sec.contains("rows") || !sec["rows"].is_array()) {
                    r.add(kw / i, "a section is {\"rows\": [...]}");
                    continue;
                }
                for (std::size_t row = 0; row < sec["rows"].size(); ++row)
                    validateView(sec["rows"][row], kw / i / "rows" / row, space, inPrototype, r);
            }
        } else if (key == "prototypes") {
            validatePrototypes(value, kw, w.context, r);
        } else if (key == "outlets") {
            validateOutletRefs(value, kw, space, r);
        } else if (key == "actions") {
            if (!value.is_object()) {
                r.add(kw, "expected an object of event -> action");
                continue;
            }
            for (auto& [event, a] : value.items()) {
                // Only a well-formed {"segue": string} trigger is collected; other trigger forms
                // are not checked here.
                auto triggers = [&](const json& one, const Where& aw) {
                    if (one.is_object() && one.contains("segue") && one["segue"].is_string()) {
                        // Matches buildActions, where a control outside a scene has no controller
                        // to perform a segue.
                        if (inPrototype)
                            r.add(aw, "only a scene's controls can trigger segues");
                        else
                            space.segueRefs.emplace_back(one["segue"].get<std::string>(), aw / "segue");
                    }
                };
                if (a.is_array())
                    for (std::size_t i = 0; i < a.size(); ++i) triggers(a[i], kw / event / i);
                else
                    triggers(a, kw / event);
            }
        } else if (key == "constraints" || key == "reuseIdentifier") {
            // Read by the prototype or nib that holds this view.
        } else if (!structuralKeys().count(key) && !propertyKeys().count(key)) {
            // Anything else must be a structural key or the key of a registered property.
            r.add(kw, "unknown key " + quote(key));
        }
    }
}

}  // namespace

// Checks one scene and, as a side effect, fills d.embedContainers[index], which instantiate and
// buildSceneView read. The view, scene constraints and scene outlets share one IdSpace, resolved
// before segues are read. Segue triggers are checked only after every segue id is collected.
void validateScene(Document& d, std::size_t index, Report& r) {
    const json& scene = d.scene(index);
    Where w = d.sceneWhere(index);
    checkKeys(scene, w,
              {"id", "class", "title", "modalPresentationStyle", "view", "outlets", "segues", "tabs", "tabBar",
               "root", "navigationBarHidden", "constraints"},
              "scene", r);
    checkClass(scene, w, r);
    if (scene.contains("tabBar")) {
        if (!scene["tabBar"].is_object())
            r.add(w / "tabBar", "expected an object");
        else
            checkKeys(scene["tabBar"], w / "tabBar", {"barTintColor", "tintColor", "unselectedItemTintColor"},
                      "tab bar", r);
        if (!scene.contains("tabs")) r.add(w / "tabBar", "a tab bar belongs to a scene with tabs");
    }
    IdSpace space;
    if (scene.contains("view")) validateView(scene["view"], w / "view", space, false, r);
    if (scene.contains("constraints")) validateConstraints(scene["constraints"], w / "constraints", space, r);
    if (scene.contains("outlets")) validateOutletRefs(scene["outlets"], w / "outlets", space, r);
    space.resolve(w.context, r);

    std::set<std::string> segueIds;
    if (scene.contains("segues")) {
        const json& segues = scene["segues"];
        if (!segues.is_array()) r.add(w / "segues", "expected an array of segues");
        for (std::size_t i = 0; segues.is_array() && i < segues.size(); ++i) {
            const json& sg = segues[i];
            Where sw = w / "segues" / i;
            if (!sg.is_object()) {
                r.add(sw, "expected an object");
                continue;
            }
            checkKeys(sg, sw, {"id", "kind", "destination", "presentation", "animated", "container", "performer"},
                      "segue", r);
            // If kind is missing or invalid, the error is kept and the segue is treated as show,
            // so its other fields are still checked, including the id a show segue needs.
            SegueKind kind = SegueKind::show;
            try {
                kind = getSegueKind(need(sg, "kind", sw), sw / "kind");
                if (sg.contains("presentation")) getPresentation(sg["presentation"], sw / "presentation");
            } catch (const StoryboardError& e) {
                r.errors.push_back(e);
            }
            if (!sg.contains("destination") || !sg["destination"].is_string())
                r.add(sw, "a segue needs a \"destination\" scene");
            else if (!d.index.count(sg["destination"].get<std::string>()))
                r.add(sw / "destination", "no scene " + quote(sg["destination"].get<std::string>()));
            // Only non-embed segues need an id, which must be unique within the scene; embed
            // segues are matched by container instead.
            if (kind != SegueKind::embed) {
                if (!sg.contains("id") || !sg["id"].is_string() || sg["id"].get<std::string>().empty())
                    r.add(sw, "a segue needs an \"id\"");
                else if (!segueIds.insert(sg["id"].get<std::string>()).second)
                    r.add(sw / "id", "duplicate segue " + quote(sg["id"].get<std::string>()));
            } else {
                if (!sg.contains("container") || !sg["container"].is_string()) {
                    r.add(sw, "an embed segue needs a \"container\" view id");
                    continue;
                }
                std::string container = sg["container"].get<std::string>();
                if (!space.viewIds.count(container)) {
                    r.add(sw / "container", "no view with id " + quote(container) + " in " + w.context);
                    continue;
                }
                auto acc = space.accessIds.find(container);
                // For a container "player" whose view has accessibilityIdentifier "video", the
                // entry is "player" -> "video"; without one it is "player" -> "player".
                d.embedContainers[index][container] = acc != space.accessIds.end() ? acc->second : container;
            }
            if (kind == SegueKind::custom && !sg.contains("performer"))
                r.add(sw, "a custom segue needs a \"performer\"");
        }
    }
    // A trigger may name any segue in the scene's list, wherever it appears.
    for (auto& [id, where] : space.segueRefs)
        if (!segueIds.count(id)) r.add(where, "the scene has no segue " + quote(id));

    if (scene.contains("tabs")) {
        const json& tabs = scene["tabs"];
        if (!tabs.is_array()) r.add(w / "tabs", "expected an array of tabs");
        for (std::size_t i = 0; tabs.is_array() && i < tabs.size(); ++i) {
            Where tw = w / "tabs" / i;
            if (!tabs[i].is_object()) {
                r.add(tw, "expected an object");
                continue;
            }
            checkKeys(tabs[i], tw, {"scene", "title", "image", "selectedImage", "tag"}, "tab", r);
            if (!tabs[i].contains("scene") || !tabs[i]["scene"].is_string())
                r.add(tw, "a tab needs a \"scene\"");
            else if (!d.index.count(tabs[i]["scene"].get<std::string>()))
                r.add(tw / "scene", "no scene " + quote(tabs[i]["scene"].get<std::string>()));
        }
    }
    if (scene.contains("root")) {
        if (!scene["root"].is_string())
            r.add(w / "root", "expected a scene id");
        else if (!d.index.count(scene["root"].get<std::string>()))
            r.add(w / "root", "no scene " + quote(scene["root"].get<std::string>()));
    }
}

// A nib's top-level views share one IdSpace and are checked as prototypes are, so a segue trigger
// in a nib is reported. "format" must be 1, and "objects" a non-empty array.
void validateNib(const NibDocument& d, const Where& w, Report& r) {
    checkKeys(d.root, w, {"format", "objects", "constraints"}, "nib", r);
    if (!d.root.contains("format") || d.root["format"] != 1) r.add(w / "format", "expected \"format\": 1");
    IdSpace space;
    if (!d.root.contains("objects") || !d.root["objects"].is_array() || d.root["objects"].empty())
        r.add(w / "objects", "expected an array of top-level views");
    else
        for (std::size_t i = 0; i < d.root["objects"].size(); ++i)
            validateView(d.root["objects"][i], w / "objects" / i, space, true, r);
    if (d.root.contains("constraints")) validateConstraints(d.root["constraints"], w / "constraints", space, r);
    space.resolve("nib " + quote(d.name), r);
}

// Builds a graph of scenes whose edges are navigation roots, tab scenes and embed destinations
// that name a known scene, then runs a depth-first search. Reaching a scene still on the current
// path sets d.loops and reports the edge at its JSON pointer. With A rooted at B and B's first tab
// A, A is visited first and the report lands at B's /tabs/0/scene.
void checkCycles(Document& d, Report& r) {
    std::vector<std::vector<std::pair<std::size_t, std::string>>> edges(d.ids.size());
    for (std::size_t i = 0; i < d.ids.size(); ++i) {
        const json& scene = d.scene(i);
        auto add = [&](const json& v, const std::string& pointer) {
            if (v.is_string())
                if (auto it = d.index.find(v.get<std::string>()); it != d.index.end()) edges[i].emplace_back(it->second, pointer);
        };
        if (scene.contains("root")) add(scene["root"], "/root");
        if (scene.contains("tabs") && scene["tabs"].is_array())
            for (std::size_t t = 0; t < scene["tabs"].size(); ++t)
                if (scene["tabs"][t].is_object() && scene["tabs"][t].contains("scene"))
                    add(scene["tabs"][t]["scene"], "/tabs/" + std::to_string(t) + "/scene");
        if (scene.contains("segues") && scene["segues"].is_array())
            for (std::size_t s = 0; s < scene["segues"].size(); ++s) {
                const json& sg = scene["segues"][s];
                // Only segues whose kind is "embed" add an edge.
                if (sg.is_object() && sg.value("kind", "") == "embed" && sg.contains("destination"))
                    add(sg["destination"], "/segues/" + std::to_string(s) + "/destination");
            }
    }
    std::vector<int> state(d.ids.size(), 0);  // 0 new, 1 on the path, 2 done
    std::function<void(std::size_t)> visit = [&](std::size_t i) {
        state[i] = 1;
        for (auto& [next, pointer] : edges[i]) {
            if (state[next] == 1) {
                Where w = d.sceneWhere(i);
                w.pointer += pointer;
                d.loops = true;
                r.add(w, "relationships and embeds lead back to scene " + quote(d.ids[next]) + " in a loop");
            } else if (state[next] == 0)
                visit(next);
        }
        // Finished scenes are not entered again, so each edge is examined once.
        state[i] = 2;
    };
    for (std::size_t i = 0; i < d.ids.size(); ++i)
        if (state[i] == 0) visit(i);
}

namespace {

// Classes of the view layer itself: their outlets (data sources,
// delegates) may be left to code.
bool isPlatformClass(const std::string& name) {
    static const std::set<std::string> names = {
        "Object", "View", "Label", "ImageView", "Control", "Button", "TextField", "Switch", "SegmentedControl",
        "ActivityIndicatorView", "ScrollView", "CollectionView", "CollectionViewCell", "CollectionViewFlowLayout",
        "TableView", "TableViewCell", "LayoutConstraint", "ViewController", "NavigationController",
        "TabBarController", "TableViewController", "TabBarItem", "TapGestureRecognizer", "PanGestureRecognizer",
        "ScreenEdgePanGestureRecognizer", "GestureRecognizer", "Window", "TabBar", "NavigationBar"};
    return names.count(name) != 0;
}

// Turns the entries of one build into lines "file: place: message". Objects of platform classes
// are skipped. For the others, each unconnected outlet is listed, and each declared action absent
// from the entry's connected set; that set is empty for non-owner entries, so all their actions
// are listed. Identical lines are added once.
void verify(const Check& check, const std::string& file, std::vector<std::string>& problems) {
    auto add = [&](const std::string& place, const std::string& what) {
        std::string line = file + ": " + place + ": " + what;
        if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(line);
    };
    for (auto& e : check.entries) {
        if (!e.object) continue;
        std::string cls = e.object->className();
        if (isPlatformClass(cls)) continue;
        for (auto& name : e.object->outletNames())
            if (!e.object->isOutletConnected(name)) add(e.place, "outlet " + quote(name) + " of " + cls + " is not connected");
        for (auto& name : e.object->actionNames())
            if (!e.actions.count(name)) add(e.place, "action " + quote(name) + " of " + cls + " is not connected");
    }
    for (auto& [name, place] : check.missingImages) add(place, "no image " + quote(name) + " in images/");
}

// Keeps the list free of duplicates, so a problem met by several builds appears once.
void addProblem(std::vector<std::string>& problems, const std::string& line) {
    if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(line);
}

}  // namespace

}  // namespace storyboard_detail

using namespace storyboard_detail;

// Checks a storyboard and the nibs beside it, returning problem lines. The document is loaded and
// its report added first. Scenes are built only if it loaded without loops, because tab and root
// relationships instantiate their scenes by recursion. Each scene and each nib runs with its own
// Check, so a failure stops only that build.
std::vector<std::string> checkStoryboard(const std::string& path) {
    std::vector<std::string> problems;
    std::string dir = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
    auto run = [&](const std::string& file, const std::function<void(Check&)>& body) {
        Check check;
        try {
            body(check);
            verify(check, file, problems);
        } catch (const StoryboardError& e) {
            // A StoryboardError's text is added as it stands; other exceptions, such as
            // std::out_of_range, get the file name prefixed.
            addProblem(problems, e.what());
        } catch (const std::exception& e) {
            addProblem(problems, file + ": " + e.what());
        }
    };

    std::shared_ptr<Document> doc;
    try {
        Report r;
        doc = loadDocument(path, r);
        for (auto& e : r.errors) addProblem(problems, e.what());
    } catch (const StoryboardError& e) {
        addProblem(problems, e.what());
    }
    if (doc && !doc->loops) {
        for (std::size_t i = 0; i < doc->ids.size(); ++i) {
            // Scenes with an empty id are skipped.
            if (doc->ids[i].empty()) continue;
            // Instantiating also builds the scene's tab and root controllers. The view is then
            // built with this check attached, and a scene without a view is recorded as an owner
            // entry only.
            run(path, [&](Check& check) {
                auto vc = instantiate(doc, doc->ids[i], doc->sceneWhere(i));
                // The tree is built as the view would load, without running
                // the controller's own code (viewDidLoad).
                if (doc->scene(i).contains("view"))
                    buildSceneView(doc, i, *vc, &check);
                else
                    check.entries.push_back({vc, doc->sceneWhere(i).place(), true, {}});
            });
        }
        // Images named by tab bar items.
        for (std::size_t i = 0; i < doc->ids.size(); ++i) {
            const json& scene = doc->scene(i);
            if (!scene.is_object() || !scene.contains("tabs") || !scene["tabs"].is_array()) continue;
            for (std::size_t t = 0; t < scene["tabs"].size(); ++t)
                for (const char* key : {"image", "selectedImage"}) {
                    const json& tab = scene["tabs"][t];
                    if (!tab.is_object() || !tab.contains(key) || !tab[key].is_string()) continue;
                    std::string name = tab[key].get<std::string>();
                    // instantiate reads tab images with no checker attached, so a missing one is
                    // reported here at its JSON pointer, such as /tabs/0/image.
                    if (doc->res->image(name).isNull()) {
                        Where w = doc->sceneWhere(i);
                        w.pointer += "/tabs/" + std::to_string(t) + "/" + key;
                        addProblem(problems, path + ": " + w.place() + ": no image " + quote(name) + " in images/");
                    }
                }
        }
    }

    // The nibs directory beside the storyboard is scanned for *.nib.json files. Errors from
    // testing and opening the directory go into ec, and a missing directory leaves the list empty.
    std::error_code ec;
    fs::path nibs = fs::path(dir) / "nibs";
    std::vector<std::string> nibFiles;
    if (fs::is_directory(nibs, ec))
        for (auto& entry : fs::directory_iterator(nibs, ec))
            if (entry.is_regular_file() && entry.path().filename().string().ends_with(".nib.json"))
                nibFiles.push_back(entry.path().string());
    // Sorted so problems come out in the same order on every run.
    std::sort(nibFiles.begin(), nibFiles.end());
    for (auto& file : nibFiles) {
        run(file, [&](Check& check) {
            Report r;
            auto d = loadNibDocument(file, &r);
            for (auto& e : r.errors) addProblem(problems, e.what());
            // A nib with loading errors is not built, so its problems are the loading report only.
            if (r.errors.empty()) buildNib(d, &check);
        });
    }
    return problems;
}

}  // namespace zv::ui
