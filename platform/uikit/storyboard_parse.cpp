// Reading the storyboard's files: typed values with their places, images
// and nibs of a resources directory, and the storyboard and nib documents.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "platform/images/image_decoder.h"
#include "platform/uikit/storyboard_detail.h"

namespace zv::ui::storyboard_detail {

namespace fs = std::filesystem;

// --- places ---

std::string escapeKey(const std::string& key) {
    // Applies JSON Pointer escaping one character at a time, so a "~" becomes "~0" and a "/"
    // becomes "~1" with no double escaping. For example, the key "a/b~c" becomes "a~1b~0c".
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

// --- typed values ---

const char* typeName(const json& v) {
    // All three nlohmann number kinds read as "a number", so messages never tell a whole number
    // from a fractional one. Kinds not listed, such as binary or discarded values, read as
    // "something else".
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

// Builds messages such as "expected a string, found a number" at the place's pointer and context.
[[noreturn]] void wrongType(const json& v, const Where& w, const char* expected) {
    fail(w, std::string("expected ") + expected + ", found " + typeName(v));
}

std::string getString(const json& v, const Where& w) {
    if (!v.is_string()) wrongType(v, w, "a string");
    return v.get<std::string>();
}

double getNumber(const json& v, const Where& w) {
    if (!v.is_number()) wrongType(v, w, "a number");
    // An integer JSON value passes is_number and converts to double, so 3 and 3.0 both read as
    // 3.0.
    return v.get<double>();
}

bool getBool(const json& v, const Where& w) {
    if (!v.is_boolean()) wrongType(v, w, "true or false");
    return v.get<bool>();
}

int getInt(const json& v, const Where& w) {
    // is_number_integer accepts signed and unsigned integers but not 3.0. The range check then
    // accepts -2147483647 to 2147483647, so -2147483648 fails as out of range.
    if (!v.is_number_integer()) wrongType(v, w, "a whole number");
    auto n = v.get<long long>();
    if (n < -2147483647LL || n > 2147483647LL) fail(w, "number out of range");
    return static_cast<int>(n);
}

namespace {

// A value that is not an array of exactly `count` items fails at `w` with the expected shape, e.g.
// "expected [x, y, width, height]". A bad element fails at its own index, e.g. ".../frame/2".
std::vector<double> getNumbers(const json& v, const Where& w, std::size_t count, const char* what) {
    if (!v.is_array() || v.size() != count) fail(w, std::string("expected ") + what);
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(getNumber(v[i], w / i));
    return out;
}

}  // namespace

// The array order is x, y, width, height, so [10, 20, 100, 44] gives a rect at (10, 20) sized 100
// by 44.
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

// nlohmann's find returns end() on a value that is not an object, so a non-object also fails as a
// missing key rather than throwing a type error.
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
    // Named colours are tried before hex, and both lookups are case-sensitive, so "White" fails.
    if (auto it = named.find(s); it != named.end()) return it->second;
    // Every character after '#' must be a hex digit before the length is checked. "#FF8000" gives
    // rgb 0xFF8000 with alpha 1.0, and "#FF800080" gives alpha 0x80/255, about 0.502. "#FFF" is
    // all hex but has length 4, so it reaches the failure below.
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
    // Starts from the system font at 17 points, and each key present overrides one field. An empty
    // object therefore yields the plain system font, and any other key fails.
    Font f = Font::system(17);
    for (auto& [key, value] : v.items()) {
        if (key == "family")
            f.family = getString(value, w / key);
        else if (key == "size") {
            f.size = getNumber(value, w / key);
            // A zero or negative size is rejected at the "size" key itself.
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

// Splits on '+' and ORs one bit per part; "normal" adds nothing. "highlighted+selected" gives
// highlighted|selected. An empty string or a trailing '+' produces an empty part, which fails as
// the unknown state "".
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
        // The last part has no '+' after it, so the loop stops here instead of through the `start
        // <= s.size()` test.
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
    // Event names must match exactly, and only one event is read per string, unlike the '+'-joined
    // states.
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

// The JSON spelling "modal" maps to presentModally; the other names match their enum members.
SegueKind getSegueKind(const json& v, const Where& w) {
    return getEnum<SegueKind>(v, w,
                              {{"show", SegueKind::show},
                               {"showDetail", SegueKind::showDetail},
                               {"modal", SegueKind::presentModally},
                               {"embed", SegueKind::embed},
                               {"custom", SegueKind::custom}});
}

// Rejects empty names, any slash or backslash, and a leading dot. This excludes "..", "../x" and
// hidden files, while "a..b" still passes.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name[0] != '.';
}

// Binary mode keeps bytes unchanged, which image decoding needs. An unopenable path throws with
// the place "/".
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
        // Drops nlohmann's bracketed exception id, such as "[json.exception...] ", so only the
        // explanation follows "malformed JSON: ".
        if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
        throw StoryboardError(path, "/", "malformed JSON: " + what);
    }
}

TextAlignment getAlignment(const json& v, const Where& w) {
    return getEnum<TextAlignment>(v, w,
                                  {{"left", TextAlignment::left},
                                   {"center", TextAlignment::center},
                                   {"right", TextAlignment::right},
                                   {"justified", TextAlignment::justified},
                                   {"natural", TextAlignment::natural}});
}

// Each entry ORs in one flexible flag, so repeated names are harmless and an empty array gives
// Autoresizing::none. A bad entry fails at its own index.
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

// --- resources: images and nibs of one directory ---

Image Resources::image(const std::string& name) {
    // Null results are cached too, so a missing or undecodable image is reported to stderr once
    // and never searched for again.
    if (auto it = images.find(name); it != images.end()) return it->second;
    Image img = decode(name);
    if (img.isNull()) std::fprintf(stderr, "zv::ui: no usable image %s in %s/images\n", quote(name).c_str(), dir.c_str());
    images[name] = img;
    return img;
}

// Names that are not plain return null and are not cached. A missing file also returns null
// uncached, so a later call checks the disk again.
std::shared_ptr<const NibDocument> Resources::nib(const std::string& name) {
    if (!isPlainName(name)) return nullptr;
    if (auto it = nibs.find(name); it != nibs.end()) return it->second;
    std::string path = dir + "/nibs/" + name + ".nib.json";
    if (!fs::exists(path)) return nullptr;
    // Loaded with no report, so the first problem throws before the cache line and a broken nib is
    // never stored.
    auto doc = loadNibDocument(path, nullptr);
    nibs[name] = doc;
    return doc;
}

Image Resources::decode(const std::string& name) const {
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
        // The error_code overload means a missing folder or unreadable entry only skips that
        // candidate instead of throwing.
        if (!fs::is_regular_file(path, ec)) continue;
        std::string bytes;
        try {
            bytes = readFile(path.string());
        } catch (const StoryboardError&) {
            // A file that exists but cannot be read ends the search with a null image, without
            // falling back to later candidates; a decode error below does the same.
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
        // The scale from the candidate list is passed along, so an @2x file carries scale 2.
        return Image(std::move(px), scale);
    }
    return {};
}

std::shared_ptr<Resources> resourcesFor(const std::string& dir) {
    // The cache lives in a function-level static and entries are never removed.
    static std::map<std::string, std::shared_ptr<Resources>> all;
    std::error_code ec;
    // Keys by the weakly canonical path, so "res" and "./res" share one Resources. If
    // canonicalising fails or gives nothing, the path as given is the key.
    std::string key = fs::weakly_canonical(fs::path(dir), ec).string();
    if (ec || key.empty()) key = dir;
    auto& r = all[key];
    if (!r) {
        r = std::make_shared<Resources>();
        r->dir = key;
    }
    return r;
}

// --- the documents ---

std::shared_ptr<Document> loadDocument(const std::string& path, Report& r) {
    auto d = std::make_shared<Document>();
    d->file = path;
    // The storyboard's own folder is its resources directory; a bare file name uses ".".
    d->res = resourcesFor(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string());
    // Malformed JSON throws from parseFile instead of going into the report.
    d->root = parseFile(path);
    Where w{path, "", ""};
    // A non-object root returns at once with no scenes, ids or index, so callers must check the
    // report before using the document.
    if (!d->root.is_object()) {
        r.add(w, "a storyboard is a JSON object");
        return d;
    }
    checkKeys(d->root, w, {"format", "initialScene", "scenes"}, "storyboard", r);
    if (!d->root.contains("format") || d->root["format"] != 1) r.add(w / "format", "expected \"format\": 1");
    if (!d->root.contains("scenes") || !d->root["scenes"].is_array()) {
        r.add(w / "scenes", "expected an array of scenes");
        // Replaces a missing or non-array "scenes" with an empty array, so the loops below and
        // scene() always find an array.
        d->root["scenes"] = json::array();
    }
    json& scenes = d->root["scenes"];
    // Pushes exactly one id per scene, using "" for a scene without a valid id, so ids[i] stays
    // aligned with scenes[i]. The index keeps the first scene for each id, and a later duplicate
    // is reported at its own "id".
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
    // Gives each scene index a slot before validateScene runs, so per-scene access by index stays
    // in range.
    d->embedContainers.resize(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].is_object()) validateScene(*d, i, r);
    // Runs after every scene is validated, over the whole document.
    checkCycles(*d, r);
    if (!d->root.contains("initialScene") || !d->root["initialScene"].is_string())
        r.add(w / "initialScene", "expected the id of the initial scene");
    else {
        // The initial id is kept even when no scene matches it, and that case is reported instead
        // of thrown.
        d->initial = d->root["initialScene"].get<std::string>();
        if (!d->index.count(d->initial)) r.add(w / "initialScene", "no scene " + quote(d->initial));
    }
    return d;
}

std::shared_ptr<const NibDocument> loadNibDocument(const std::string& path, Report* report) {
    auto d = std::make_shared<NibDocument>();
    d->file = path;
    std::string base = fs::path(path).filename().string();
    // Strips the 9-character ".nib.json", so "cell.nib.json" names the nib "cell". A file named
    // exactly ".nib.json" keeps its whole name.
    d->name = base.size() > 9 && base.ends_with(".nib.json") ? base.substr(0, base.size() - 9) : base;
    // Takes the folder above the file's own folder, so "res/nibs/cell.nib.json" uses "res",
    // matching the dir + "/nibs/" layout that Resources::nib reads.
    d->resourcesDir = fs::path(path).parent_path().parent_path().string();
    d->res = resourcesFor(d->resourcesDir);
    d->root = parseFile(path);
    Report local;
    // Without a caller's report, problems are gathered locally so that validateNib always has a
    // report to write to.
    Report& r = report ? *report : local;
    Where w{path, "", "nib " + quote(d->name)};
    if (!d->root.is_object()) {
        r.add(w, "a nib is a JSON object");
    } else {
        validateNib(*d, w, r);
    }
    // With no report, the whole nib is still checked before the first problem is thrown. With a
    // report, the document is returned even when problems were found.
    if (!report && !local.errors.empty()) throw local.errors.front();
    return d;
}

}  // namespace zv::ui::storyboard_detail
