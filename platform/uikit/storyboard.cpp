#include "platform/uikit/storyboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/images/image_decoder.h"
#include "platform/uikit/uikit.h"

namespace zv::ui {

using json = nlohmann::json;
namespace fs = std::filesystem;

StoryboardError::StoryboardError(std::string file, std::string place, const std::string& message)
    : std::runtime_error(file + ": " + place + ": " + message), file_(std::move(file)), place_(std::move(place)) {}

namespace storyboard_detail {

namespace {

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// --- places ---

std::string escapeKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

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

[[noreturn]] void fail(const Where& w, const std::string& message) { throw StoryboardError(w.file, w.place(), message); }

// Problems found while checking a whole file: all of them, not the first.
struct Report {
    std::vector<StoryboardError> errors;
    void add(const Where& w, const std::string& message) { errors.emplace_back(w.file, w.place(), message); }
};

// --- typed values ---

const char* typeName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

[[noreturn]] void wrongType(const json& v, const Where& w, const char* expected) {
    fail(w, std::string("expected ") + expected + ", found " + typeName(v));
}

std::string getString(const json& v, const Where& w) {
    if (!v.is_string()) wrongType(v, w, "a string");
    return v.get<std::string>();
}

double getNumber(const json& v, const Where& w) {
    if (!v.is_number()) wrongType(v, w, "a number");
    return v.get<double>();
}

bool getBool(const json& v, const Where& w) {
    if (!v.is_boolean()) wrongType(v, w, "true or false");
    return v.get<bool>();
}

int getInt(const json& v, const Where& w) {
    if (!v.is_number_integer()) wrongType(v, w, "a whole number");
    auto n = v.get<long long>();
    if (n < -2147483647LL || n > 2147483647LL) fail(w, "number out of range");
    return static_cast<int>(n);
}

std::vector<double> getNumbers(const json& v, const Where& w, std::size_t count, const char* what) {
    if (!v.is_array() || v.size() != count) fail(w, std::string("expected ") + what);
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(getNumber(v[i], w / i));
    return out;
}

Rect getRect(const json& v, const Where& w) {
    auto n = getNumbers(v, w, 4, "[x, y, width, height]");
    return {n[0], n[1], n[2], n[3]};
}

Size getSize(const json& v, const Where& w) {
    auto n = getNumbers(v, w, 2, "[width, height]");
    return {n[0], n[1]};
}

EdgeInsets getInsets(const json& v, const Where& w) {
    auto n = getNumbers(v, w, 4, "[top, left, bottom, right]");
    return {n[0], n[1], n[2], n[3]};
}

const json& need(const json& obj, const char* key, const Where& w) {
    auto it = obj.find(key);
    if (it == obj.end()) fail(w, std::string("missing ") + quote(key));
    return *it;
}

void needObject(const json& v, const Where& w) {
    if (!v.is_object()) wrongType(v, w, "an object");
}

void needArray(const json& v, const Where& w) {
    if (!v.is_array()) wrongType(v, w, "an array");
}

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

Color getColor(const json& v, const Where& w) {
    std::string s = getString(v, w);
    static const std::map<std::string, Color> named = {
        {"clear", Color::clear()},
        {"black", Color::black()},
        {"white", Color::white()},
        {"gray", Color::gray()},
        {"lightGray", Color::lightGray()},
        {"darkGray", Color::darkGray()},
        {"red", Color::red()},
        {"green", Color::green()},
        {"blue", Color::blue()},
        {"yellow", Color::yellow()},
        {"orange", Color::orange()},
        {"systemGray", Color::systemGray()},
        {"systemBlue", Color::systemBlue()},
        {"systemRed", Color::systemRed()},
        {"systemGreen", Color::systemGreen()},
        {"label", Color::label()},
        {"secondaryLabel", Color::secondaryLabel()},
        {"placeholderText", Color::placeholderText()},
        {"separator", Color::separator()},
        {"systemBackground", Color::systemBackground()},
    };
    if (auto it = named.find(s); it != named.end()) return it->second;
    bool hex = s.size() > 1 && s[0] == '#' &&
               std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (hex && (s.size() == 7 || s.size() == 9)) {
        auto rgb = static_cast<std::uint32_t>(std::stoul(s.substr(1, 6), nullptr, 16));
        double alpha = s.size() == 9 ? std::stoul(s.substr(7, 2), nullptr, 16) / 255.0 : 1.0;
        return Color::hex(rgb, alpha);
    }
    fail(w, "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or a name such as \"white\", found " + quote(s));
}

Font getFont(const json& v, const Where& w) {
    needObject(v, w);
    Font f = Font::system(17);
    for (auto& [key, value] : v.items()) {
        if (key == "family")
            f.family = getString(value, w / key);
        else if (key == "size") {
            f.size = getNumber(value, w / key);
            if (f.size <= 0) fail(w / key, "a font size must be above 0");
        } else if (key == "weight")
            f.weight = getEnum<FontWeight>(value, w / key,
                                           {{"ultraLight", FontWeight::ultraLight},
                                            {"thin", FontWeight::thin},
                                            {"light", FontWeight::light},
                                            {"regular", FontWeight::regular},
                                            {"medium", FontWeight::medium},
                                            {"semibold", FontWeight::semibold},
                                            {"bold", FontWeight::bold},
                                            {"heavy", FontWeight::heavy},
                                            {"black", FontWeight::black}});
        else
            fail(w / key, "unknown key " + quote(key) + " (font keys: family, size, weight)");
    }
    return f;
}

ControlState getState(const std::string& s, const Where& w) {
    ControlState state = ControlStates::normal;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t plus = s.find('+', start);
        std::string part = s.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (part == "normal") {
        } else if (part == "highlighted")
            state |= ControlStates::highlighted;
        else if (part == "disabled")
            state |= ControlStates::disabled;
        else if (part == "selected")
            state |= ControlStates::selected;
        else if (part == "focused")
            state |= ControlStates::focused;
        else
            fail(w, "unknown control state " + quote(part) +
                        " (normal, highlighted, disabled, selected, focused, joined with +)");
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return state;
}

ControlEvents getEvent(const std::string& s, const Where& w) {
    static const std::map<std::string, ControlEvents> events = {
        {"touchDown", ControlEvent::touchDown},
        {"touchDownRepeat", ControlEvent::touchDownRepeat},
        {"touchDragInside", ControlEvent::touchDragInside},
        {"touchDragOutside", ControlEvent::touchDragOutside},
        {"touchDragEnter", ControlEvent::touchDragEnter},
        {"touchDragExit", ControlEvent::touchDragExit},
        {"touchUpInside", ControlEvent::touchUpInside},
        {"touchUpOutside", ControlEvent::touchUpOutside},
        {"touchCancel", ControlEvent::touchCancel},
        {"valueChanged", ControlEvent::valueChanged},
        {"primaryActionTriggered", ControlEvent::primaryActionTriggered},
        {"editingDidBegin", ControlEvent::editingDidBegin},
        {"editingChanged", ControlEvent::editingChanged},
        {"editingDidEnd", ControlEvent::editingDidEnd},
        {"editingDidEndOnExit", ControlEvent::editingDidEndOnExit},
    };
    auto it = events.find(s);
    if (it == events.end()) fail(w, "unknown control event " + quote(s));
    return it->second;
}

ModalPresentationStyle getPresentation(const json& v, const Where& w) {
    return getEnum<ModalPresentationStyle>(v, w,
                                           {{"automatic", ModalPresentationStyle::automatic},
                                            {"none", ModalPresentationStyle::none},
                                            {"fullScreen", ModalPresentationStyle::fullScreen},
                                            {"pageSheet", ModalPresentationStyle::pageSheet},
                                            {"formSheet", ModalPresentationStyle::formSheet},
                                            {"currentContext", ModalPresentationStyle::currentContext},
                                            {"custom", ModalPresentationStyle::custom},
                                            {"overFullScreen", ModalPresentationStyle::overFullScreen},
                                            {"overCurrentContext", ModalPresentationStyle::overCurrentContext},
                                            {"popover", ModalPresentationStyle::popover}});
}

SegueKind getSegueKind(const json& v, const Where& w) {
    return getEnum<SegueKind>(v, w,
                              {{"show", SegueKind::show},
                               {"showDetail", SegueKind::showDetail},
                               {"modal", SegueKind::presentModally},
                               {"embed", SegueKind::embed},
                               {"custom", SegueKind::custom}});
}

// A nib, prototype or image name must stay inside its folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name[0] != '.';
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StoryboardError(path, "/", "cannot read the file");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json parseFile(const std::string& path) {
    std::string text = readFile(path);
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        std::size_t line = 1, lineStart = 0;
        for (std::size_t i = 0; i < end; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        std::string what = e.what();
        // nlohmann's text repeats the position; keep its explanation only.
        if (auto col = what.find("column "); col != std::string::npos)
            if (auto colon = what.find(": ", col); colon != std::string::npos) what = what.substr(colon + 2);
        throw StoryboardError(path, "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1),
                              "malformed JSON: " + what);
    } catch (const json::exception& e) {
        // A number too large for a double (1e400) has no position in nlohmann's report.
        std::string what = e.what();
        if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
        throw StoryboardError(path, "/", "malformed JSON: " + what);
    }
}

}  // namespace

// --- resources: images and nibs of one directory ---

struct NibDocument;
std::shared_ptr<const NibDocument> loadNibDocument(const std::string& path, Report* report);

struct Resources {
    std::string dir;
    std::map<std::string, Image> images;  // null: missing or undecodable
    std::map<std::string, std::shared_ptr<const NibDocument>> nibs;

    // The bundled image, decoded once; a null image when there is none.
    Image image(const std::string& name) {
        if (auto it = images.find(name); it != images.end()) return it->second;
        Image img = decode(name);
        if (img.isNull()) std::fprintf(stderr, "zv::ui: no usable image %s in %s/images\n", quote(name).c_str(), dir.c_str());
        images[name] = img;
        return img;
    }

    std::shared_ptr<const NibDocument> nib(const std::string& name) {
        if (!isPlainName(name)) return nullptr;
        if (auto it = nibs.find(name); it != nibs.end()) return it->second;
        std::string path = dir + "/nibs/" + name + ".nib.json";
        if (!fs::exists(path)) return nullptr;
        auto doc = loadNibDocument(path, nullptr);
        nibs[name] = doc;
        return doc;
    }

private:
    Image decode(const std::string& name) const {
        if (!isPlainName(name)) return {};
        fs::path folder = fs::path(dir) / "images";
        fs::path exact = folder / name;
        std::vector<std::pair<fs::path, double>> candidates;
        fs::path stem = fs::path(name).stem();
        std::string ext = fs::path(name).extension().string();
        if (ext.empty()) ext = ".png";
        // Sharper variants first, as the screen draws at scale 2.
        if (name.find('@') == std::string::npos) {
            candidates.push_back({folder / (stem.string() + "@2x" + ext), 2});
            candidates.push_back({folder / (stem.string() + "@3x" + ext), 3});
        }
        candidates.push_back({exact, 1});
        if (fs::path(name).extension().empty()) candidates.push_back({folder / (name + ".png"), 1});
        for (auto& [path, scale] : candidates) {
            std::error_code ec;
            if (!fs::is_regular_file(path, ec)) continue;
            std::string bytes;
            try {
                bytes = readFile(path.string());
            } catch (const StoryboardError&) {
                return {};
            }
            auto result = images::decodeImage(bytes);
            if (auto* err = std::get_if<images::DecodeError>(&result)) {
                std::fprintf(stderr, "zv::ui: %s: %s\n", path.c_str(), err->message.c_str());
                return {};
            }
            auto& decoded = std::get<images::DecodedImage>(result);
            auto px = std::make_shared<PixelBuffer>();
            px->width = decoded.width;
            px->height = decoded.height;
            px->stride = decoded.stride;
            px->pixels = std::move(decoded.pixels);
            return Image(std::move(px), scale);
        }
        return {};
    }
};

namespace {

std::shared_ptr<Resources> resourcesFor(const std::string& dir) {
    static std::map<std::string, std::shared_ptr<Resources>> all;
    std::error_code ec;
    std::string key = fs::weakly_canonical(fs::path(dir), ec).string();
    if (ec || key.empty()) key = dir;
    auto& r = all[key];
    if (!r) {
        r = std::make_shared<Resources>();
        r->dir = key;
    }
    return r;
}

}  // namespace

// --- the storyboard document ---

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

namespace {

using DocPtr = std::shared_ptr<const Document>;

// --- what the checker records while objects are built ---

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

std::string classOf(const Object& o) { return o.className(); }

void registerId(Scope& s, const json& v, const Where& w, const std::shared_ptr<Object>& obj) {
    std::string id = getString(v, w);
    if (id.empty() || id == "owner") fail(w, "an id must be a non-empty name other than \"owner\"");
    if (!s.ids.emplace(id, obj).second) fail(w, "duplicate id " + quote(id));
}

std::shared_ptr<Object> lookup(Scope& s, const std::string& id, const Where& w) {
    if (id == "owner") return s.owner;
    auto it = s.ids.find(id);
    if (it == s.ids.end()) fail(w, "no object with id " + quote(id) + " in " + s.context);
    return it->second;
}

Image getImage(const json& v, const Where& w, Scope& s) {
    if (v.is_string()) {
        std::string name = v.get<std::string>();
        if (!isPlainName(name)) fail(w, "an image name is a file name in images/, found " + quote(name));
        Image img = s.res->image(name);
        if (img.isNull()) {
            if (s.check) s.check->missingImages.emplace_back(name, w.place());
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

Action connectAction(Scope& s, const std::string& name, const Where& w) {
    if (!s.owner) fail(w, "no object to send actions to");
    Action fn = s.owner->actionForName(name);
    if (!fn) fail(w, classOf(*s.owner) + " declares no action " + quote(name));
    s.connectedActions.insert(name);
    return fn;
}

// --- properties ---

std::shared_ptr<View> buildView(const json& j, const Where& w, Scope& s, std::initializer_list<std::string_view> extra);

TextAlignment getAlignment(const json& v, const Where& w) {
    return getEnum<TextAlignment>(v, w,
                                  {{"left", TextAlignment::left},
                                   {"center", TextAlignment::center},
                                   {"right", TextAlignment::right},
                                   {"justified", TextAlignment::justified},
                                   {"natural", TextAlignment::natural}});
}

std::shared_ptr<CollectionViewCell> buildPrototype(const std::shared_ptr<const void>& keep,
                                                   const std::shared_ptr<Resources>& res, const json& node,
                                                   const Where& w, Check* check);

// Keys every view object may have besides its class's properties.
const std::set<std::string_view>& structuralKeys() {
    static const std::set<std::string_view> keys = {"class",   "id",      "frame",   "autoresizing",
                                                    "children", "outlets", "actions", "gestures"};
    return keys;
}

// The classes' properties; the built-in classes register theirs with
// their names.
const PropertyRegistry& properties() {
    ClassRegistry::shared();
    return PropertyRegistry::shared();
}

const std::set<std::string>& propertyKeys() { return properties().keys(); }

void applyProperty(Object& obj, const std::string& key, const json& v, const Where& w, Scope& s) {
    std::string owners;
    bool known = false;
    for (auto& p : properties().entries()) {
        if (key != p.key) continue;
        known = true;
        if (p.applies(obj)) {
            p.apply(obj, PropertyValue(&v, &w, &s));
            return;
        }
        owners += (owners.empty() ? "" : ", ") + std::string(p.owner);
    }
    if (!known) fail(w, "unknown key " + quote(key));
    fail(w, quote(key) + " belongs to " + owners + ", not to " + classOf(obj));
}

unsigned getAutoresizing(const json& v, const Where& w) {
    needArray(v, w);
    unsigned mask = Autoresizing::none;
    for (std::size_t i = 0; i < v.size(); ++i)
        mask |= getEnum<unsigned>(v[i], w / i,
                                  {{"width", Autoresizing::flexibleWidth},
                                   {"height", Autoresizing::flexibleHeight},
                                   {"leftMargin", Autoresizing::flexibleLeftMargin},
                                   {"rightMargin", Autoresizing::flexibleRightMargin},
                                   {"topMargin", Autoresizing::flexibleTopMargin},
                                   {"bottomMargin", Autoresizing::flexibleBottomMargin}});
    return mask;
}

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
            if (key == "class") {
            } else if (key == "id")
                registerId(s, value, kw, rec);
            else if (key == "action") {
                std::vector<std::string> names;
                if (value.is_array()) {
                    for (std::size_t a = 0; a < value.size(); ++a) names.push_back(getString(value[a], kw / a));
                } else
                    names.push_back(getString(value, kw));
                for (auto& name : names) rec->addTarget(std::weak_ptr<Object>(s.owner), connectAction(s, name, kw));
            } else if (key == "enabled")
                rec->setEnabled(getBool(value, kw));
            else if (key == "cancelsTouchesInView")
                rec->setCancelsTouchesInView(getBool(value, kw));
            else if (key == "numberOfTapsRequired") {
                auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(rec);
                if (!tap) fail(kw, "numberOfTapsRequired belongs to TapGestureRecognizer");
                tap->setNumberOfTapsRequired(getInt(value, kw));
            } else if (key == "edges") {
                auto edge = std::dynamic_pointer_cast<ScreenEdgePanGestureRecognizer>(rec);
                if (!edge) fail(kw, "edges belong to ScreenEdgePanGestureRecognizer");
                needArray(value, kw);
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
        if (!g.contains("action")) fail(gw, "a gesture recogniser needs an \"action\"");
        view.addGestureRecognizer(rec);
    }
}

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
                if (!s.controller) fail(aw, "only a scene's controls can trigger segues");
                if (!s.controller->segues().find(id)) fail(aw / "segue", "the scene has no segue " + quote(id));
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

void queueOutlets(const std::shared_ptr<Object>& from, const json& v, const Where& w, Scope& s) {
    needObject(v, w);
    for (auto& [name, target] : v.items()) s.outlets.push_back({from, name, getString(target, w / name), w / name});
}

std::shared_ptr<View> buildView(const json& j, const Where& w, Scope& s, std::initializer_list<std::string_view> extra) {
    needObject(j, w);
    auto obj = createObject(j, w);
    auto view = std::dynamic_pointer_cast<View>(obj);
    if (!view) fail(w / "class", classOf(*obj) + " is not a view");
    if (!s.owner) s.owner = view;
    s.created.emplace_back(view, w.place());
    // Size first, so that children land in a parent of its final size.
    if (auto it = j.find("frame"); it != j.end()) view->setFrame(getRect(*it, w / "frame"));
    if (auto it = j.find("autoresizing"); it != j.end())
        view->setAutoresizingMask(getAutoresizing(*it, w / "autoresizing"));
    for (auto& [key, value] : j.items()) {
        if (structuralKeys().count(key) ||
            std::find(extra.begin(), extra.end(), std::string_view(key)) != extra.end())
            continue;
        applyProperty(*view, key, value, w / key, s);
    }
    if (auto it = j.find("id"); it != j.end()) registerId(s, *it, w / "id", view);
    if (auto it = j.find("children"); it != j.end()) {
        needArray(*it, w / "children");
        View* parent = view.get();
        if (auto* cc = dynamic_cast<CollectionViewCell*>(view.get())) parent = cc->contentView().get();
        if (auto* tc = dynamic_cast<TableViewCell*>(view.get())) parent = tc->contentView().get();
        for (std::size_t i = 0; i < it->size(); ++i) parent->addSubview(buildView((*it)[i], w / "children" / i, s, {}));
    }
    if (auto it = j.find("gestures"); it != j.end()) buildGestures(*view, *it, w / "gestures", s);
    if (auto it = j.find("actions"); it != j.end()) buildActions(*view, *it, w / "actions", s);
    if (auto it = j.find("outlets"); it != j.end()) queueOutlets(view, *it, w / "outlets", s);
    return view;
}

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
        k->setActive(false);
        k->setFirstItem(target);
        k->setAttribute(attribute);
        k->setConstant(constant);
        if (active) k->setActive(true);
        // The view keeps its constraints (outlets to them are weak).
        auto& held = target->userInfo()["storyboard.constraints"];
        if (!held.has_value()) held = std::vector<std::shared_ptr<LayoutConstraint>>{};
        std::any_cast<std::vector<std::shared_ptr<LayoutConstraint>>&>(held).push_back(k);
        if (c.contains("id")) registerId(s, c["id"], cw / "id", k);
        s.created.emplace_back(k, cw.place());
    }
}

void connectOutlets(Scope& s) {
    for (auto& o : s.outlets) {
        auto target = lookup(s, o.target, o.where);
        if (o.from->setOutlet(o.name, target)) continue;
        if (!o.from->hasOutlet(o.name)) fail(o.where, classOf(*o.from) + " declares no outlet " + quote(o.name));
        fail(o.where, "outlet " + quote(o.name) + " of " + classOf(*o.from) + " cannot hold a " + classOf(*target) +
                          " (" + quote(o.target) + ")");
    }
}

void record(Scope& s, const std::string& ownerPlace) {
    if (!s.check) return;
    s.check->entries.push_back({s.owner, ownerPlace, true, s.connectedActions});
    for (auto& [obj, place] : s.created)
        if (obj != s.owner) s.check->entries.push_back({obj, place, false, {}});
}

std::shared_ptr<CollectionViewCell> buildPrototype(const std::shared_ptr<const void>& keep,
                                                   const std::shared_ptr<Resources>& res, const json& node,
                                                   const Where& w, Check* check) {
    Scope s;
    s.file = w.file;
    s.context = w.context;
    s.keep = keep;
    s.res = res;
    s.check = check;
    auto view = buildView(node, w, s, {"reuseIdentifier", "constraints"});
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
    if (!cell) fail(w / "class", "a prototype must be a collection view cell, not " + classOf(*view));
    if (auto it = node.find("constraints"); it != node.end()) buildConstraints(*it, w / "constraints", s);
    connectOutlets(s);
    record(s, w.place());
    return cell;
}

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
    if (dynamic_cast<TableViewController*>(&owner) && !std::dynamic_pointer_cast<TableView>(root))
        fail(w / "view" / "class", classOf(owner) + " is a table view controller: its view must be a TableView");
    for (auto& [viewId, accessId] : doc->embedContainers[index]) {
        auto v = std::dynamic_pointer_cast<View>(lookup(s, viewId, w / "segues"));
        if (v && v->accessibilityIdentifier().empty()) v->setAccessibilityIdentifier(accessId);
    }
    if (auto it = scene.find("constraints"); it != scene.end()) buildConstraints(*it, w / "constraints", s);
    if (auto it = scene.find("outlets"); it != scene.end()) queueOutlets(s.owner, *it, w / "outlets", s);
    connectOutlets(s);
    record(s, w.place());
    return root;
}

std::map<std::string, std::function<void(StoryboardSegue&)>>& seguePerformers() {
    static std::map<std::string, std::function<void(StoryboardSegue&)>> performers;
    return performers;
}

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
            SegueDescriptor d(kind, [doc, dest, dw] { return instantiate(doc, dest, dw); });
            if (sg.contains("presentation")) d.style = getPresentation(sg["presentation"], sw / "presentation");
            if (sg.contains("animated")) d.animated = getBool(sg["animated"], sw / "animated");
            if (kind == SegueKind::embed) {
                std::string container = getString(need(sg, "container", sw), sw / "container");
                d.containerId = doc->embedContainers[index].at(container);
            }
            if (kind == SegueKind::custom) {
                std::string name = getString(need(sg, "performer", sw), sw / "performer");
                auto p = seguePerformers().find(name);
                if (p == seguePerformers().end()) fail(sw / "performer", "no segue performer " + quote(name) + " is registered");
                d.perform = p->second;
            }
            std::string identifier = sg.contains("id") ? getString(sg["id"], sw / "id") : std::string();
            vc->segues().add(identifier, std::move(d));
        }
    }
    if (scene.contains("view")) {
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
            std::string title = t.contains("title") ? getString(t["title"], tw / "title") : child->title();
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
        nav->setViewControllers({instantiate(doc, getString(*it, w / "root"), w / "root")});
        if (scene.contains("navigationBarHidden"))
            nav->setNavigationBarHidden(getBool(scene["navigationBarHidden"], w / "navigationBarHidden"));
    } else if (scene.contains("navigationBarHidden"))
        fail(w / "navigationBarHidden", "navigationBarHidden belongs to a scene with a root");
    return vc;
}

// --- checking a whole file when it is read ---

void checkKeys(const json& obj, const Where& w, const std::set<std::string_view>& allowed, const char* what,
               Report& r) {
    for (auto& [key, value] : obj.items())
        if (!allowed.count(key)) {
            std::string list;
            for (auto k : allowed) list += (list.empty() ? "" : ", ") + std::string(k);
            r.add(w / key, "unknown key " + quote(key) + " (" + what + " keys: " + list + ")");
        }
}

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
    std::set<std::string> viewIds;
    std::map<std::string, std::string> accessIds;  // view id -> its accessibilityIdentifier
    std::vector<std::pair<std::string, Where>> refs;
    std::vector<std::pair<std::string, Where>> segueRefs;

    void add(const json& v, const Where& w, bool isView, Report& r) {
        if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>() == "owner") {
            r.add(w, "an id must be a non-empty name other than \"owner\"");
            return;
        }
        std::string id = v.get<std::string>();
        if (!ids.emplace(id, w.pointer).second) r.add(w, "duplicate id " + quote(id));
        if (isView) viewIds.insert(id);
    }
    void resolve(const std::string& scopeName, Report& r) const {
        for (auto& [id, w] : refs)
            if (id != "owner" && !ids.count(id)) r.add(w, "no object with id " + quote(id) + " in " + scopeName);
    }
};

void validateView(const json& j, const Where& w, IdSpace& space, bool inPrototype, Report& r);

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
                auto triggers = [&](const json& one, const Where& aw) {
                    if (one.is_object() && one.contains("segue") && one["segue"].is_string()) {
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
            r.add(kw, "unknown key " + quote(key));
        }
    }
}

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
                d.embedContainers[index][container] = acc != space.accessIds.end() ? acc->second : container;
            }
            if (kind == SegueKind::custom && !sg.contains("performer"))
                r.add(sw, "a custom segue needs a \"performer\"");
        }
    }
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

// Relationships and embeds make their children at once: a loop among them
// would never end.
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
        state[i] = 2;
    };
    for (std::size_t i = 0; i < d.ids.size(); ++i)
        if (state[i] == 0) visit(i);
}

std::shared_ptr<Document> loadDocument(const std::string& path, Report& r) {
    auto d = std::make_shared<Document>();
    d->file = path;
    d->res = resourcesFor(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string());
    d->root = parseFile(path);
    Where w{path, "", ""};
    if (!d->root.is_object()) {
        r.add(w, "a storyboard is a JSON object");
        return d;
    }
    checkKeys(d->root, w, {"format", "initialScene", "scenes"}, "storyboard", r);
    if (!d->root.contains("format") || d->root["format"] != 1) r.add(w / "format", "expected \"format\": 1");
    if (!d->root.contains("scenes") || !d->root["scenes"].is_array()) {
        r.add(w / "scenes", "expected an array of scenes");
        d->root["scenes"] = json::array();
    }
    json& scenes = d->root["scenes"];
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        std::string id;
        if (!scenes[i].is_object())
            r.add(w / "scenes" / i, "expected a scene object");
        else if (!scenes[i].contains("id") || !scenes[i]["id"].is_string() || scenes[i]["id"].get<std::string>().empty())
            r.add(w / "scenes" / i, "a scene needs an \"id\"");
        else
            id = scenes[i]["id"].get<std::string>();
        if (!id.empty() && !d->index.emplace(id, i).second) r.add(w / "scenes" / i / "id", "duplicate scene " + quote(id));
        d->ids.push_back(id);
    }
    d->embedContainers.resize(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].is_object()) validateScene(*d, i, r);
    checkCycles(*d, r);
    if (!d->root.contains("initialScene") || !d->root["initialScene"].is_string())
        r.add(w / "initialScene", "expected the id of the initial scene");
    else {
        d->initial = d->root["initialScene"].get<std::string>();
        if (!d->index.count(d->initial)) r.add(w / "initialScene", "no scene " + quote(d->initial));
    }
    return d;
}

}  // namespace

std::shared_ptr<const NibDocument> loadNibDocument(const std::string& path, Report* report) {
    auto d = std::make_shared<NibDocument>();
    d->file = path;
    std::string base = fs::path(path).filename().string();
    d->name = base.size() > 9 && base.ends_with(".nib.json") ? base.substr(0, base.size() - 9) : base;
    d->resourcesDir = fs::path(path).parent_path().parent_path().string();
    d->res = resourcesFor(d->resourcesDir);
    d->root = parseFile(path);
    Report local;
    Report& r = report ? *report : local;
    Where w{path, "", "nib " + quote(d->name)};
    if (!d->root.is_object()) {
        r.add(w, "a nib is a JSON object");
    } else {
        checkKeys(d->root, w, {"format", "objects", "constraints"}, "nib", r);
        if (!d->root.contains("format") || d->root["format"] != 1) r.add(w / "format", "expected \"format\": 1");
        IdSpace space;
        if (!d->root.contains("objects") || !d->root["objects"].is_array() || d->root["objects"].empty())
            r.add(w / "objects", "expected an array of top-level views");
        else
            for (std::size_t i = 0; i < d->root["objects"].size(); ++i)
                validateView(d->root["objects"][i], w / "objects" / i, space, true, r);
        if (d->root.contains("constraints")) validateConstraints(d->root["constraints"], w / "constraints", space, r);
        space.resolve("nib " + quote(d->name), r);
    }
    if (!report && !local.errors.empty()) throw local.errors.front();
    return d;
}

namespace {

std::vector<std::shared_ptr<Object>> buildNib(const std::shared_ptr<const NibDocument>& d, Check* check) {
    Where w{d->file, "", "nib " + quote(d->name)};
    Scope s;
    s.file = d->file;
    s.context = w.context;
    s.keep = d;
    s.res = d->res.lock();
    if (!s.res) s.res = resourcesFor(d->resourcesDir);
    s.check = check;
    std::vector<std::shared_ptr<Object>> out;
    const json& objects = need(d->root, "objects", w);
    needArray(objects, w / "objects");
    for (std::size_t i = 0; i < objects.size(); ++i) out.push_back(buildView(objects[i], w / "objects" / i, s, {}));
    if (auto it = d->root.find("constraints"); it != d->root.end()) buildConstraints(*it, w / "constraints", s);
    connectOutlets(s);
    record(s, (w / "objects" / std::size_t{0}).place());
    return out;
}

std::shared_ptr<Nib> makeNib(const std::shared_ptr<const NibDocument>& d) {
    return std::make_shared<Nib>(d->name, [d] { return buildNib(d, nullptr); });
}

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

void addProblem(std::vector<std::string>& problems, const std::string& line) {
    if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(line);
}

}  // namespace

}  // namespace storyboard_detail

using namespace storyboard_detail;

// --- Storyboard ---

Storyboard Storyboard::load(const std::string& path) {
    Report r;
    auto doc = loadDocument(path, r);
    if (!r.errors.empty()) {
        const auto& first = r.errors.front();
        std::string message = first.what();
        message = message.substr(first.file().size() + first.place().size() + 4);
        if (r.errors.size() > 1)
            message += " (and " + std::to_string(r.errors.size() - 1) + " more; checkStoryboard lists them all)";
        throw StoryboardError(first.file(), first.place(), message);
    }
    installResourceProviders(doc->res->dir);
    return Storyboard(std::move(doc));
}

Storyboard Storyboard::main() { return load(resourcesDirectory() + "/Main.storyboard.json"); }

std::string Storyboard::resourcesDirectory() {
    if (const char* env = std::getenv("ZORIVEL_RESOURCES"); env && *env) return env;
    std::error_code ec;
#ifdef ZORIVEL_SOURCE_RESOURCES
    if (fs::is_directory(ZORIVEL_SOURCE_RESOURCES, ec)) return ZORIVEL_SOURCE_RESOURCES;
#endif
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "resources";
    return (exe.parent_path() / "resources").string();
}

void Storyboard::installResourceProviders(const std::string& resourcesDir) {
    auto res = resourcesFor(resourcesDir);
    Nib::setProvider([res](const std::string& name) -> std::shared_ptr<Nib> {
        auto doc = res->nib(name);
        return doc ? makeNib(doc) : nullptr;
    });
    Image::setNamedImageProvider([res](const std::string& name) { return res->image(name); });
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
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
    seguePerformers()[name] = std::move(perform);
}

std::shared_ptr<Nib> loadNib(const std::string& path) { return makeNib(loadNibDocument(path, nullptr)); }

// --- the checker ---

std::vector<std::string> checkStoryboard(const std::string& path) {
    std::vector<std::string> problems;
    std::string dir = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
    auto run = [&](const std::string& file, const std::function<void(Check&)>& body) {
        Check check;
        try {
            body(check);
            verify(check, file, problems);
        } catch (const StoryboardError& e) {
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
            if (doc->ids[i].empty()) continue;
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
                    if (doc->res->image(name).isNull()) {
                        Where w = doc->sceneWhere(i);
                        w.pointer += "/tabs/" + std::to_string(t) + "/" + key;
                        addProblem(problems, path + ": " + w.place() + ": no image " + quote(name) + " in images/");
                    }
                }
        }
    }

    std::error_code ec;
    fs::path nibs = fs::path(dir) / "nibs";
    std::vector<std::string> nibFiles;
    if (fs::is_directory(nibs, ec))
        for (auto& entry : fs::directory_iterator(nibs, ec))
            if (entry.is_regular_file() && entry.path().filename().string().ends_with(".nib.json"))
                nibFiles.push_back(entry.path().string());
    std::sort(nibFiles.begin(), nibFiles.end());
    for (auto& file : nibFiles) {
        run(file, [&](Check& check) {
            Report r;
            auto d = loadNibDocument(file, &r);
            for (auto& e : r.errors) addProblem(problems, e.what());
            if (r.errors.empty()) buildNib(d, &check);
        });
    }
    return problems;
}

// --- values as the classes' properties read them ---

namespace {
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
bool PropertyValue::is(const char* word) const { return ZV_NODE.is_string() && ZV_NODE.get<std::string>() == word; }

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
        PropertyValue v(&value, w.get(), scope_);
        v.ownWhere_ = w;
        out.emplace_back(key, std::move(v));
    }
    return out;
}

PropertyValue PropertyValue::member(const char* key) const {
    needObject(ZV_NODE, ZV_WHERE);
    const json& value = need(ZV_NODE, key, ZV_WHERE);
    auto w = std::make_shared<const Where>(ZV_WHERE / key);
    PropertyValue v(&value, w.get(), scope_);
    v.ownWhere_ = w;
    return v;
}

bool PropertyValue::has(const char* key) const { return ZV_NODE.is_object() && ZV_NODE.contains(key); }

std::vector<std::pair<unsigned, PropertyValue>> PropertyValue::perState() const {
    std::vector<std::pair<unsigned, PropertyValue>> out;
    for (auto& [state, value] : members()) out.emplace_back(getState(state, ZV_WHERE / state), value);
    return out;
}

std::shared_ptr<View> PropertyValue::view() const { return buildView(ZV_NODE, ZV_WHERE, scopeOf(scope_), {}); }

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

void PropertyValue::fail(const std::string& message) const { storyboard_detail::fail(ZV_WHERE, message); }

#undef ZV_NODE
#undef ZV_WHERE

}  // namespace zv::ui
