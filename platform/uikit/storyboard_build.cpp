// Building from a checked document: controllers with their segues and
// relationships, view trees with properties, gestures, actions and outlets,
// prototype cells and nibs; and the values the classes' properties read.
#include <algorithm>
#include <any>

#include "platform/uikit/storyboard_detail.h"

namespace zv::ui {

namespace storyboard_detail {

namespace {

std::string classOf(const Object& o) { return o.className(); }

// Reads the id as a string and binds it to obj in this scope. "owner" is refused because lookup
// answers that name with the scope's owner. A second object with the same id fails at its own
// place and does not replace the first.
void registerId(Scope& s, const json& v, const Where& w, const std::shared_ptr<Object>& obj) {
    std::string id = getString(v, w);
    if (id.empty() || id == "owner") fail(w, "an id must be a non-empty name other than \"owner\"");
    if (!s.ids.emplace(id, obj).second) fail(w, "duplicate id " + quote(id));
}

// Resolves an id within one scope only. "owner" returns s.owner, which is the controller for a
// scene and the first built view for a nib or prototype. Any other unknown id fails and names
// s.context, so ids from another prototype or scene never match.
std::shared_ptr<Object> lookup(Scope& s, const std::string& id, const Where& w) {
    if (id == "owner") return s.owner;
    auto it = s.ids.find(id);
    if (it == s.ids.end()) fail(w, "no object with id " + quote(id) + " in " + s.context);
    return it->second;
}

}  // namespace

// A string names a file among the resources' images, and an object must have exactly the one key
// "symbol" and yields a system image. When the file is absent the build goes on with an empty
// image that still carries the name, and the miss is recorded if a checker is attached. Any other
// JSON type is a type error.
Image getImage(const json& v, const Where& w, Scope& s) {
    if (v.is_string()) {
        std::string name = v.get<std::string>();
        if (!isPlainName(name)) fail(w, "an image name is a file name in images/, found " + quote(name));
        Image img = s.res->image(name);
        if (img.isNull()) {
            if (s.check) s.check->missingImages.emplace_back(name, w.place());
            // Returning a named empty image instead of failing lets one check run report every
            // missing image in a file, not just the first.
            return Image().withName(name);
        }
        return img.withName(name);
    }
    if (v.is_object()) {
        if (v.size() != 1 || !v.contains("symbol")) fail(w, "a symbol image is {\"symbol\": \"name\"}");
        return Image::systemNamed(getString(v["symbol"], w / "symbol"));
    }
    wrongType(v, w, "an image name or {\"symbol\": name}");
}

namespace {

// Looks the name up on the scope's owner and records it in connectedActions. record passes that
// set on, so verify can list the owner's actions that nothing in the file connects. Without an
// owner, or with a name the owner does not declare, the build fails.
Action connectAction(Scope& s, const std::string& name, const Where& w) {
    if (!s.owner) fail(w, "no object to send actions to");
    Action fn = s.owner->actionForName(name);
    if (!fn) fail(w, classOf(*s.owner) + " declares no action " + quote(name));
    s.connectedActions.insert(name);
    return fn;
}

// The classes' properties; the built-in classes register theirs with
// their names.
const PropertyRegistry& properties() {
    ClassRegistry::shared();
    return PropertyRegistry::shared();
}

// Every registry entry with this key is tried in order, and the first whose applies accepts obj
// takes the value. If none does, the owners of the matching entries are joined into the message:
// with entries owned by A and B and obj of class C, it reads "\"key\" belongs to A, B, not to C".
// A key with no entry at all is reported as unknown.
void applyProperty(Object& obj, const std::string& key, const json& v, const Where& w, Scope& s) {
    std::string owners;
    bool known = false;
    for (auto& p : properties().entries()) {
        if (key != p.key) continue;
        known = true;
        if (p.applies(obj)) {
            // The PropertyValue only points at v, w and s, all of which outlive this call; the
            // property converts the value through the readers at the end of this file.
            p.apply(obj, PropertyValue(&v, &w, &s));
            return;
        }
        owners += (owners.empty() ? "" : ", ") + std::string(p.owner);
    }
    if (!known) fail(w, "unknown key " + quote(key));
    fail(w, quote(key) + " belongs to " + owners + ", not to " + classOf(obj));
}

// The class name is required. Button with "buttonType" and TableView with "style" are constructed
// with that kind directly; every other class, and those two without the key, comes from the class
// registry. An unknown name fails at the "class" key.
std::shared_ptr<Object> createObject(const json& j, const Where& w) {
    std::string cls = getString(need(j, "class", w), w / "class");
    // The two classes whose kind is fixed when they are made.
    if (cls == Button::kClassName && j.contains("buttonType"))
        return std::make_shared<Button>(getEnum<ButtonType>(j["buttonType"], w / "buttonType",
                                                            {{"custom", ButtonType::custom},
                                                             {"system", ButtonType::system},
                                                             {"detailDisclosure", ButtonType::detailDisclosure},
                                                             {"infoLight", ButtonType::infoLight},
                                                             {"infoDark", ButtonType::infoDark},
                                                             {"contactAdd", ButtonType::contactAdd},
                                                             {"close", ButtonType::close}}));
    if (cls == TableView::kClassName && j.contains("style"))
        return std::make_shared<TableView>(getEnum<TableViewStyle>(j["style"], w / "style",
                                                                   {{"plain", TableViewStyle::plain},
                                                                    {"grouped", TableViewStyle::grouped},
                                                                    {"insetGrouped", TableViewStyle::insetGrouped}}));
    auto obj = ClassRegistry::shared().create(cls);
    if (!obj) fail(w / "class", "unknown class " + quote(cls));
    return obj;
}

// Each element must be an object whose class is a gesture recogniser. Its keys are read in the
// order the JSON object yields them, and each action name is connected to the scope's owner. The
// recogniser is added to the view only after all its keys passed, and it is listed in s.created so
// record reports it to the checker.
void buildGestures(View& view, const json& v, const Where& w, Scope& s) {
    needArray(v, w);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& g = v[i];
        Where gw = w / i;
        needObject(g, gw);
        auto obj = createObject(g, gw);
        auto rec = std::dynamic_pointer_cast<GestureRecognizer>(obj);
        if (!rec) fail(gw / "class", classOf(*obj) + " is not a gesture recogniser");
        s.created.emplace_back(rec, gw.place());
        for (auto& [key, value] : g.items()) {
            Where kw = gw / key;
            // "class" was already used by createObject, so it is accepted here and skipped.
            if (key == "class") {
            } else if (key == "id")
                registerId(s, value, kw, rec);
            else if (key == "action") {
                std::vector<std::string> names;
                // "action" takes one name or an array of names; each one becomes a separate target
                // on the recogniser.
                if (value.is_array()) {
                    for (std::size_t a = 0; a < value.size(); ++a) names.push_back(getString(value[a], kw / a));
                } else
                    names.push_back(getString(value, kw));
                // The owner is passed as a weak pointer, so this link does not own the scene's
                // controller or the nib's first view.
                for (auto& name : names) rec->addTarget(std::weak_ptr<Object>(s.owner), connectAction(s, name, kw));
            } else if (key == "enabled")
                rec->setEnabled(getBool(value, kw));
            else if (key == "cancelsTouchesInView")
                rec->setCancelsTouchesInView(getBool(value, kw));
            else if (key == "numberOfTapsRequired") {
                // Tap and edge keys are checked against the recogniser's concrete class by cast,
                // so the same key on another recogniser fails instead of being ignored.
                auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(rec);
                if (!tap) fail(kw, "numberOfTapsRequired belongs to TapGestureRecognizer");
                tap->setNumberOfTapsRequired(getInt(value, kw));
            } else if (key == "edges") {
                auto edge = std::dynamic_pointer_cast<ScreenEdgePanGestureRecognizer>(rec);
                if (!edge) fail(kw, "edges belong to ScreenEdgePanGestureRecognizer");
                needArray(value, kw);
                // The named edges are OR-ed into one mask starting from none. ["top", "left"]
                // gives RectEdge::top | RectEdge::left, and an empty array sets none.
                unsigned edges = RectEdge::none;
                for (std::size_t e = 0; e < value.size(); ++e)
                    edges |= getEnum<unsigned>(value[e], kw / e,
                                               {{"top", RectEdge::top},
                                                {"left", RectEdge::left},
                                                {"bottom", RectEdge::bottom},
                                                {"right", RectEdge::right},
                                                {"all", RectEdge::all}});
                edge->setEdges(edges);
            } else
                fail(kw, "unknown key " + quote(key) +
                             " (gesture keys: class, id, action, enabled, cancelsTouchesInView, "
                             "numberOfTapsRequired, edges)");
        }
        // Checked after the keys, so a recogniser with no "action" fails at its own place.
        if (!g.contains("action")) fail(gw, "a gesture recogniser needs an \"action\"");
        view.addGestureRecognizer(rec);
    }
}

// Only Control subclasses take actions. Each key is an event name read by getEvent, and its value
// is one trigger or an array of them. Every trigger adds a separate action for those events. A
// string is an action name sent to the owner, and an object {"segue": id} performs one of the
// scene's segues.
void buildActions(View& view, const json& v, const Where& w, Scope& s) {
    auto* control = dynamic_cast<Control*>(&view);
    if (!control) fail(w, "actions belong to controls, not to " + classOf(view));
    needObject(v, w);
    for (auto& [event, value] : v.items()) {
        Where ew = w / event;
        ControlEvents events = getEvent(event, ew);
        auto one = [&](const json& a, const Where& aw) {
            if (a.is_object()) {
                if (a.size() != 1 || !a.contains("segue")) fail(aw, "a segue trigger is {\"segue\": \"identifier\"}");
                std::string id = getString(a["segue"], aw / "segue");
                // Segue triggers need a controller, which only buildSceneView sets, so controls in
                // prototypes and nibs fail here. The identifier must already be among the
                // controller's segues, which instantiate adds before the view factory is set.
                if (!s.controller) fail(aw, "only a scene's controls can trigger segues");
                if (!s.controller->segues().find(id)) fail(aw / "segue", "the scene has no segue " + quote(id));
                // The closure holds the controller weakly, so the control does not keep it alive.
                // If the event fires after the controller is gone, nothing happens, and
                // shouldPerformSegue can still veto each trigger.
                std::weak_ptr<ViewController> weak = s.controller;
                control->addAction(
                    [weak, id](Object* sender) {
                        auto vc = weak.lock();
                        if (vc && vc->shouldPerformSegue(id, sender)) vc->performSegue(id, sender);
                    },
                    events);
                return;
            }
            std::string name = getString(a, aw);
            control->addTarget(std::weak_ptr<Object>(s.owner), connectAction(s, name, aw), events);
        };
        if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) one(value[i], ew / i);
        } else
            one(value, ew);
    }
}

// Outlets are only queued here, with source object, name, target id and place. connectOutlets
// connects them once the whole tree and its constraints are built, so an outlet may name an id
// that appears later in the file.
void queueOutlets(const std::shared_ptr<Object>& from, const json& v, const Where& w, Scope& s) {
    needObject(v, w);
    for (auto& [name, target] : v.items()) s.outlets.push_back({from, name, getString(target, w / name), w / name});
}

}  // namespace

// Keys every view object may have besides its class's properties.
const std::set<std::string_view>& structuralKeys() {
    // The builder skips these when applying class properties, and the checker accepts them on any
    // view.
    static const std::set<std::string_view> keys = {"class",   "id",      "frame",   "autoresizing",
                                                    "children", "outlets", "actions", "gestures"};
    return keys;
}

// The keys of every registered property, which the checker accepts on a view besides the
// structural ones.
const std::set<std::string>& propertyKeys() { return properties().keys(); }

// Builds one view and its subtree in a fixed order: create, list for the checker, frame and
// autoresizing, class properties, id, children, then gestures, actions and outlets. Keys listed in
// extra are left to the caller, as buildPrototype does for "reuseIdentifier" and "constraints".
std::shared_ptr<View> buildView(const json& j, const Where& w, Scope& s, std::initializer_list<std::string_view> extra) {
    needObject(j, w);
    auto obj = createObject(j, w);
    auto view = std::dynamic_pointer_cast<View>(obj);
    if (!view) fail(w / "class", classOf(*obj) + " is not a view");
    // The first view built in a scope without an owner becomes the owner, so a nib's first
    // top-level view or a prototype's cell is what "owner" and actions refer to.
    if (!s.owner) s.owner = view;
    // s.created lists the objects built in this scope in build order; record reads it for the
    // checker.
    s.created.emplace_back(view, w.place());
    // Size first, so that children land in a parent of its final size.
    if (auto it = j.find("frame"); it != j.end()) view->setFrame(getRect(*it, w / "frame"));
    if (auto it = j.find("autoresizing"); it != j.end())
        view->setAutoresizingMask(getAutoresizing(*it, w / "autoresizing"));
    for (auto& [key, value] : j.items()) {
        if (structuralKeys().count(key) ||
            std::find(extra.begin(), extra.end(), std::string_view(key)) != extra.end())
            continue;
        // Properties are applied in the order the JSON object yields its keys. A key that is
        // neither structural, nor in extra, nor a registered property fails in applyProperty.
        applyProperty(*view, key, value, w / key, s);
    }
    // The id is registered after the properties and before the children, so a duplicate between a
    // parent and a child is reported at the child.
    if (auto it = j.find("id"); it != j.end()) registerId(s, *it, w / "id", view);
    if (auto it = j.find("children"); it != j.end()) {
        needArray(*it, w / "children");
        View* parent = view.get();
        // Children of a collection or table view cell go into its content view, not into the cell
        // itself.
        if (auto* cc = dynamic_cast<CollectionViewCell*>(view.get())) parent = cc->contentView().get();
        if (auto* tc = dynamic_cast<TableViewCell*>(view.get())) parent = tc->contentView().get();
        for (std::size_t i = 0; i < it->size(); ++i) parent->addSubview(buildView((*it)[i], w / "children" / i, s, {}));
    }
    // Gestures and actions come after the children; actions fail unless the view is a Control.
    if (auto it = j.find("gestures"); it != j.end()) buildGestures(*view, *it, w / "gestures", s);
    if (auto it = j.find("actions"); it != j.end()) buildActions(*view, *it, w / "actions", s);
    if (auto it = j.find("outlets"); it != j.end()) queueOutlets(view, *it, w / "outlets", s);
    return view;
}

namespace {

// Each entry gives a width or height to the view named by "view", which is looked up by id in the
// scope, so the views must be built first; "owner" names the scope's owner. "constant" is a
// number, and "active" defaults to true.
void buildConstraints(const json& v, const Where& w, Scope& s) {
    needArray(v, w);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& c = v[i];
        Where cw = w / i;
        needObject(c, cw);
        for (auto& [key, value] : c.items())
            if (key != "id" && key != "view" && key != "attribute" && key != "constant" && key != "active")
                fail(cw / key, "unknown key " + quote(key) + " (constraint keys: id, view, attribute, constant, active)");
        auto target = std::dynamic_pointer_cast<View>(
            lookup(s, getString(need(c, "view", cw), cw / "view"), cw / "view"));
        if (!target) fail(cw / "view", "a constraint's item must be a view");
        auto attribute = getEnum<LayoutConstraint::Attribute>(
            need(c, "attribute", cw), cw / "attribute",
            {{"width", LayoutConstraint::Attribute::width}, {"height", LayoutConstraint::Attribute::height}});
        double constant = getNumber(need(c, "constant", cw), cw / "constant");
        bool active = c.contains("active") ? getBool(c["active"], cw / "active") : true;
        auto k = std::make_shared<LayoutConstraint>();
        // The constraint is explicitly kept inactive while its item, attribute and constant are
        // set. It is activated only once complete, and only when active is true.
        k->setActive(false);
        k->setFirstItem(target);
        k->setAttribute(attribute);
        k->setConstant(constant);
        if (active) k->setActive(true);
        // The view keeps its constraints (outlets to them are weak).
        auto& held = target->userInfo()["storyboard.constraints"];
        // Seeded with an empty vector on a view's first constraint, since any_cast to a reference
        // throws std::bad_any_cast on an empty std::any.
        if (!held.has_value()) held = std::vector<std::shared_ptr<LayoutConstraint>>{};
        std::any_cast<std::vector<std::shared_ptr<LayoutConstraint>>&>(held).push_back(k);
        // Constraint ids share the scope's namespace with its views, so outlets can point at a
        // constraint.
        if (c.contains("id")) registerId(s, c["id"], cw / "id", k);
        s.created.emplace_back(k, cw.place());
    }
}

// Runs after the whole scope is built. When setOutlet refuses, two cases are told apart: the class
// declares no such outlet, or the outlet exists but cannot hold the target's class.
void connectOutlets(Scope& s) {
    for (auto& o : s.outlets) {
        auto target = lookup(s, o.target, o.where);
        if (o.from->setOutlet(o.name, target)) continue;
        if (!o.from->hasOutlet(o.name)) fail(o.where, classOf(*o.from) + " declares no outlet " + quote(o.name));
        fail(o.where, "outlet " + quote(o.name) + " of " + classOf(*o.from) + " cannot hold a " + classOf(*target) +
                          " (" + quote(o.target) + ")");
    }
}

// Does nothing unless checking. The owner goes in as the one entry marked true, with the actions
// connected in this scope. Every other created object is marked false with an empty action set, so
// verify counts any action it declares as unconnected.
void record(Scope& s, const std::string& ownerPlace) {
    if (!s.check) return;
    s.check->entries.push_back({s.owner, ownerPlace, true, s.connectedActions});
    for (auto& [obj, place] : s.created)
        if (obj != s.owner) s.check->entries.push_back({obj, place, false, {}});
}

// Builds one cell in a fresh scope, so its ids are local to the cell and repeated builds never
// clash. The scope has no controller, so a segue trigger inside fails. keep is stored in the scope
// so the document holding node stays alive.
std::shared_ptr<CollectionViewCell> buildPrototype(const std::shared_ptr<const void>& keep,
                                                   const std::shared_ptr<Resources>& res, const json& node,
                                                   const Where& w, Check* check) {
    Scope s;
    s.file = w.file;
    s.context = w.context;
    s.keep = keep;
    s.res = res;
    s.check = check;
    // The cell's "reuseIdentifier" and "constraints" are not applied as properties. Constraints
    // are built after the whole tree, so every view id in them resolves.
    auto view = buildView(node, w, s, {"reuseIdentifier", "constraints"});
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
    if (!cell) fail(w / "class", "a prototype must be a collection view cell, not " + classOf(*view));
    if (auto it = node.find("constraints"); it != node.end()) buildConstraints(*it, w / "constraints", s);
    connectOutlets(s);
    record(s, w.place());
    return cell;
}

}  // namespace

// Builds a scene's view tree for an existing controller, which is both the owner and the segue
// source. The root comes from the scene's "view". Then embed containers are labelled, scene
// constraints built, the scene's own outlets queued from the controller, and all outlets connected
// in one pass.
std::shared_ptr<View> buildSceneView(const DocPtr& doc, std::size_t index, ViewController& owner, Check* check) {
    const json& scene = doc->scene(index);
    Where w = doc->sceneWhere(index);
    Scope s;
    s.file = doc->file;
    s.context = w.context;
    s.keep = doc;
    s.res = doc->res;
    s.owner = owner.self();
    s.controller = owner.self<ViewController>();
    s.check = check;
    auto root = buildView(scene["view"], w / "view", s, {});
    // A table view controller's root must itself be a TableView.
    if (dynamic_cast<TableViewController*>(&owner) && !std::dynamic_pointer_cast<TableView>(root))
        fail(w / "view" / "class", classOf(owner) + " is a table view controller: its view must be a TableView");
    // embedContainers maps each embed segue's container view id to an accessibility identifier; a
    // container "player" with none of its own gets "player". It is applied only to views still
    // without one, and an id missing from this scope fails in lookup.
    for (auto& [viewId, accessId] : doc->embedContainers[index]) {
        auto v = std::dynamic_pointer_cast<View>(lookup(s, viewId, w / "segues"));
        if (v && v->accessibilityIdentifier().empty()) v->setAccessibilityIdentifier(accessId);
    }
    if (auto it = scene.find("constraints"); it != scene.end()) buildConstraints(*it, w / "constraints", s);
    // The scene's outlets start at the controller and join the same queue as the view tree's.
    if (auto it = scene.find("outlets"); it != scene.end()) queueOutlets(s.owner, *it, w / "outlets", s);
    connectOutlets(s);
    record(s, w.place());
    return root;
}

// A process-wide map from performer name to the function that performs a custom segue. instantiate
// reads it while building a scene's segues, so a performer must be registered before that scene is
// instantiated.
std::map<std::string, std::function<void(StoryboardSegue&)>>& seguePerformers() {
    static std::map<std::string, std::function<void(StoryboardSegue&)>> performers;
    return performers;
}

// Makes the controller of scene id with its title, presentation style and segues, and leaves the
// view to a factory that builds it when it loads. Tab children and the navigation root are
// instantiated immediately by recursion. Segue destinations are instantiated only when a segue
// calls its closure, and afresh on each call.
std::shared_ptr<ViewController> instantiate(const DocPtr& doc, const std::string& id, const Where& from) {
    auto found = doc->index.find(id);
    if (found == doc->index.end()) fail(from, "no scene " + quote(id));
    std::size_t index = found->second;
    const json& scene = doc->scene(index);
    Where w = doc->sceneWhere(index);
    auto obj = createObject(scene, w);
    auto vc = std::dynamic_pointer_cast<ViewController>(obj);
    if (!vc) fail(w / "class", classOf(*obj) + " is not a view controller");
    if (auto it = scene.find("title"); it != scene.end()) vc->setTitle(getString(*it, w / "title"));
    if (auto it = scene.find("modalPresentationStyle"); it != scene.end())
        vc->setModalPresentationStyle(getPresentation(*it, w / "modalPresentationStyle"));
    if (auto it = scene.find("segues"); it != scene.end()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            const json& sg = (*it)[i];
            Where sw = w / "segues" / i;
            SegueKind kind = getSegueKind(need(sg, "kind", sw), sw / "kind");
            std::string dest = getString(need(sg, "destination", sw), sw / "destination");
            Where dw = sw / "destination";
            // The closure holds the document by shared pointer, so the destination can be
            // instantiated for as long as the segue exists.
            SegueDescriptor d(kind, [doc, dest, dw] { return instantiate(doc, dest, dw); });
            if (sg.contains("presentation")) d.style = getPresentation(sg["presentation"], sw / "presentation");
            if (sg.contains("animated")) d.animated = getBool(sg["animated"], sw / "animated");
            if (kind == SegueKind::embed) {
                std::string container = getString(need(sg, "container", sw), sw / "container");
                // at throws std::out_of_range when validateScene did not record this container.
                d.containerId = doc->embedContainers[index].at(container);
            }
            if (kind == SegueKind::custom) {
                std::string name = getString(need(sg, "performer", sw), sw / "performer");
                auto p = seguePerformers().find(name);
                if (p == seguePerformers().end()) fail(sw / "performer", "no segue performer " + quote(name) + " is registered");
                d.perform = p->second;
            }
            // A segue without "id" is added under the empty identifier, which embed segues are
            // allowed.
            std::string identifier = sg.contains("id") ? getString(sg["id"], sw / "id") : std::string();
            vc->segues().add(identifier, std::move(d));
        }
    }
    if (scene.contains("view")) {
        // The factory builds without a checker; checkStoryboard calls buildSceneView itself with
        // one.
        vc->setViewFactory([doc, index](ViewController& owner) { return buildSceneView(doc, index, owner, nullptr); });
    }
    if (auto it = scene.find("tabs"); it != scene.end()) {
        auto tabs = std::dynamic_pointer_cast<TabBarController>(vc);
        if (!tabs) fail(w / "class", "a scene with tabs needs a tab bar controller, not " + classOf(*vc));
        std::vector<std::shared_ptr<ViewController>> children;
        for (std::size_t i = 0; i < it->size(); ++i) {
            const json& t = (*it)[i];
            Where tw = w / "tabs" / i;
            auto child = instantiate(doc, getString(need(t, "scene", tw), tw / "scene"), tw / "scene");
            // Without a "title" the tab takes the child controller's title, which its own scene
            // set.
            std::string title = t.contains("title") ? getString(t["title"], tw / "title") : child->title();
            // This scope has no owner and no checker, so a missing tab image only yields a named
            // empty image here.
            Scope images;  // image lookups only
            images.res = doc->res;
            Image image = t.contains("image") ? getImage(t["image"], tw / "image", images) : Image{};
            Image selected = t.contains("selectedImage") ? getImage(t["selectedImage"], tw / "selectedImage", images)
                                                         : Image{};
            auto item = std::make_shared<TabBarItem>(title, image, selected);
            if (t.contains("tag")) item->setTag(getInt(t["tag"], tw / "tag"));
            child->setTabBarItem(item);
            children.push_back(child);
        }
        tabs->setViewControllers(std::move(children));
    }
    if (auto it = scene.find("tabBar"); it != scene.end()) {
        auto tabs = std::dynamic_pointer_cast<TabBarController>(vc);
        if (!tabs) fail(w / "class", "a scene with a tabBar needs a tab bar controller, not " + classOf(*vc));
        Where bw = w / "tabBar";
        if (!it->is_object()) fail(bw, "expected an object");
        // Only the three colour keys are accepted; any other fails.
        auto bar = tabs->tabBar();
        for (auto& [key, value] : it->items()) {
            if (key == "barTintColor")
                bar->setBarTintColor(getColor(value, bw / key));
            else if (key == "tintColor")
                bar->setTintColor(getColor(value, bw / key));
            else if (key == "unselectedItemTintColor")
                bar->setUnselectedItemTintColor(getColor(value, bw / key));
            else
                fail(bw / key, "unknown tab bar property " + quote(key));
        }
    }
    if (auto it = scene.find("root"); it != scene.end()) {
        auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
        if (!nav) fail(w / "class", "a scene with a root needs a navigation controller, not " + classOf(*vc));
        // The root is instantiated now and becomes the navigation stack's single controller.
        nav->setViewControllers({instantiate(doc, getString(*it, w / "root"), w / "root")});
        if (scene.contains("navigationBarHidden"))
            nav->setNavigationBarHidden(getBool(scene["navigationBarHidden"], w / "navigationBarHidden"));
    } else if (scene.contains("navigationBarHidden"))
        fail(w / "navigationBarHidden", "navigationBarHidden belongs to a scene with a root");
    return vc;
}

// Builds every top-level object of a nib in one shared scope, so ids, outlets and constraints may
// cross between objects. The first object is the owner, and the result keeps file order.
std::vector<std::shared_ptr<Object>> buildNib(const std::shared_ptr<const NibDocument>& d, Check* check) {
    Where w{d->file, "", "nib " + quote(d->name)};
    Scope s;
    s.file = d->file;
    s.context = w.context;
    s.keep = d;
    // The nib document holds its resources weakly; if they are gone, they are loaded again from
    // its resources directory.
    s.res = d->res.lock();
    if (!s.res) s.res = resourcesFor(d->resourcesDir);
    s.check = check;
    std::vector<std::shared_ptr<Object>> out;
    const json& objects = need(d->root, "objects", w);
    needArray(objects, w / "objects");
    for (std::size_t i = 0; i < objects.size(); ++i) out.push_back(buildView(objects[i], w / "objects" / i, s, {}));
    if (auto it = d->root.find("constraints"); it != d->root.end()) buildConstraints(*it, w / "constraints", s);
    connectOutlets(s);
    // The checker reports the owner at the first object's place.
    record(s, (w / "objects" / std::size_t{0}).place());
    return out;
}

std::shared_ptr<Nib> makeNib(const std::shared_ptr<const NibDocument>& d) {
    // Each call of the nib's builder rebuilds all objects from d, without a checker.
    return std::make_shared<Nib>(d->name, [d] { return buildNib(d, nullptr); });
}

}  // namespace storyboard_detail

using namespace storyboard_detail;

// --- values as the classes' properties read them ---

namespace {
// PropertyValue keeps its node, place and scope as untyped pointers; these restore their types for
// the readers below.
const json& nodeOf(const void* p) { return *static_cast<const json*>(p); }
const Where& whereOf(const void* p) { return *static_cast<const Where*>(p); }
Scope& scopeOf(void* p) { return *static_cast<Scope*>(p); }
}  // namespace

#define ZV_NODE nodeOf(node_)
#define ZV_WHERE whereOf(where_)

std::string PropertyValue::string() const { return getString(ZV_NODE, ZV_WHERE); }
double PropertyValue::number() const { return getNumber(ZV_NODE, ZV_WHERE); }
bool PropertyValue::boolean() const { return getBool(ZV_NODE, ZV_WHERE); }
int PropertyValue::integer() const { return getInt(ZV_NODE, ZV_WHERE); }
Color PropertyValue::color() const { return getColor(ZV_NODE, ZV_WHERE); }
Font PropertyValue::font() const { return getFont(ZV_NODE, ZV_WHERE); }
Size PropertyValue::size() const { return getSize(ZV_NODE, ZV_WHERE); }
EdgeInsets PropertyValue::insets() const { return getInsets(ZV_NODE, ZV_WHERE); }
TextAlignment PropertyValue::alignment() const { return getAlignment(ZV_NODE, ZV_WHERE); }
Image PropertyValue::image() const { return getImage(ZV_NODE, ZV_WHERE, scopeOf(scope_)); }
// True only for a string value equal to word. A value of any other type never matches and never
// fails.
bool PropertyValue::is(const char* word) const { return ZV_NODE.is_string() && ZV_NODE.get<std::string>() == word; }

// Returns the index of the string in names: names {"a", "b"} and value "b" give 1. Any other
// string fails with a message listing all names in order.
std::size_t PropertyValue::pick(const std::vector<const char*>& names) const {
    std::string s = string();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (s == names[i]) return i;
    std::string known;
    for (auto* n : names) known += (known.empty() ? "" : ", ") + std::string(n);
    fail("unknown value " + quote(s) + " (one of: " + known + ")");
}

std::vector<PropertyValue> PropertyValue::elements() const {
    needArray(ZV_NODE, ZV_WHERE);
    std::vector<PropertyValue> out;
    for (std::size_t i = 0; i < ZV_NODE.size(); ++i) {
        // The child's place is a new path, so it is allocated and shared through ownWhere_, which
        // keeps the pointer valid as long as the returned value. The node pointer refers into the
        // parent JSON, which must outlive it.
        auto w = std::make_shared<const Where>(ZV_WHERE / i);
        PropertyValue v(&ZV_NODE[i], w.get(), scope_);
        v.ownWhere_ = w;
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<std::pair<std::string, PropertyValue>> PropertyValue::members() const {
    needObject(ZV_NODE, ZV_WHERE);
    std::vector<std::pair<std::string, PropertyValue>> out;
    for (auto& [key, value] : ZV_NODE.items()) {
        auto w = std::make_shared<const Where>(ZV_WHERE / key);
        // Same ownership as elements; the pairs follow the JSON object's iteration order.
        PropertyValue v(&value, w.get(), scope_);
        v.ownWhere_ = w;
        out.emplace_back(key, std::move(v));
    }
    return out;
}

PropertyValue PropertyValue::member(const char* key) const {
    needObject(ZV_NODE, ZV_WHERE);
    // Fails if the node is not an object or lacks the key.
    const json& value = need(ZV_NODE, key, ZV_WHERE);
    auto w = std::make_shared<const Where>(ZV_WHERE / key);
    PropertyValue v(&value, w.get(), scope_);
    v.ownWhere_ = w;
    return v;
}

// Unlike member, never fails: a non-object simply has no key.
bool PropertyValue::has(const char* key) const { return ZV_NODE.is_object() && ZV_NODE.contains(key); }

// Each member key is a state name turned into a state value by getState and paired with its value.
std::vector<std::pair<unsigned, PropertyValue>> PropertyValue::perState() const {
    std::vector<std::pair<unsigned, PropertyValue>> out;
    for (auto& [state, value] : members()) out.emplace_back(getState(state, ZV_WHERE / state), value);
    return out;
}

// A nested view is built in the enclosing scope, so its ids, outlets and actions join those of the
// view that holds it.
std::shared_ptr<View> PropertyValue::view() const { return buildView(ZV_NODE, ZV_WHERE, scopeOf(scope_), {}); }

// Returns a factory that builds a fresh cell from this node on every call. It copies the scope's
// keep and resources, so the JSON node stays alive and images resolve after the scope is gone.
std::function<std::shared_ptr<CollectionViewCell>()> PropertyValue::prototype(const std::string& reuseIdentifier) const {
    Scope& s = scopeOf(scope_);
    needObject(ZV_NODE, ZV_WHERE);
    Where cellWhere = ZV_WHERE.in("prototype " + quote(reuseIdentifier) + " of " + s.context);
    auto keep = s.keep;
    auto res = s.res;
    const json* nodePtr = &ZV_NODE;
    // The checker looks at one cell of every prototype.
    if (s.check) buildPrototype(keep, res, *nodePtr, cellWhere, s.check);
    return [keep, res, nodePtr, cellWhere] { return buildPrototype(keep, res, *nodePtr, cellWhere, nullptr); };
}

// Fails at this value's place.
void PropertyValue::fail(const std::string& message) const { storyboard_detail::fail(ZV_WHERE, message); }

#undef ZV_NODE

}  // namespace zv::ui
