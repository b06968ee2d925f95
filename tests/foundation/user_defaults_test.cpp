/*
 * Tests the UserDefaults store, which keeps typed values under string keys in a JSON file. Each
 * entry in the file names its type. The store writes through a temporary file and a rename, and it
 * batches all changes made in one MainQueue turn into a single write when that turn ends. Outside
 * a turn it writes at once. Files it cannot read are moved aside, and single bad entries are kept
 * untouched. A forked writer killed at random moments checks that the file is never left torn.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/runloop/runloop.h"

namespace fs = std::filesystem;
using zv::Data;
using zv::DefaultsValue;
using zv::MainQueue;
using zv::UserDefaults;

namespace {

// The int64 extremes appear both as single integers and inside lists, so a round trip through JSON
// must keep every bit of them.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// mkdtemp fills the six X's in place to make a unique folder. The destructor removes the folder
// with everything in it and ignores errors, so a failing test still cleans up.
struct TempDir {
    fs::path path;
    explicit TempDir(const fs::path& base = testing::TempDir()) {
        std::string tmpl = (base / "zv-defaults-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Sorted so that tests can compare against a fixed list whatever order the directory returns.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every byte value from 0 to 255 once, so the base64 round trip covers NUL and bytes above 127.
std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

// Values chosen to sit next to each other across types.
const std::map<std::string, DefaultsValue>& sampleValues() {
    // Built once and returned by reference. It covers all five value kinds, with empty and
    // boundary members. The same text "3" is stored as a string, an integer, a one-element list
    // and data, to show that the kinds stay distinct.
    static const std::map<std::string, DefaultsValue> values = {
        {"first", std::string("yes")},
        {"empty-string", std::string()},
        {"arabic", std::string("هل اعجبك التطبيق ؟ 💛")},
        {"nul-inside", std::string("a\0b", 3)},
        {"digits", std::string("3")},
        {"word-true", std::string("true")},
        {"runs", std::int64_t(3)},
        {"zero", std::int64_t(0)},
        {"int-min", kMin},
        {"int-max", kMax},
        {"one", std::int64_t(1)},
        {"rt", true},
        {"off", false},
        {"faks", std::vector<std::int64_t>{1, 2}},
        {"done-empty", std::vector<std::int64_t>{}},
        {"list-edges", std::vector<std::int64_t>{kMin, -1, 0, kMax}},
        {"list-three", std::vector<std::int64_t>{3}},
        {"settings", Data{"{\"a\":1}"}},
        {"data-empty", Data{""}},
        {"data-1", Data{"x"}},
        {"data-2", Data{"xy"}},
        {"data-all-bytes", Data{allBytes()}},
        {"data-text-3", Data{"3"}},
    };
    return values;
}

// ---------------------------------------------------------------------------

TEST(UserDefaults, EveryTypeSurvivesReopenAndTheFileIsTypedJson) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    {
        // This store is destroyed at the end of the block, so the second open sees only what
        // reached the file.
        UserDefaults d;
        d.open(path);
        for (const auto& [key, value] : sampleValues()) ASSERT_TRUE(d.set(key, value)) << key;
        EXPECT_EQ(d.snapshot(), sampleValues());
    }
    UserDefaults again;
    // Stderr is captured to show that a clean file loads without any warning.
    testing::internal::CaptureStderr();
    again.open(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again.snapshot(), sampleValues());

    // The file is the documented, readable form.
    auto doc = nlohmann::json::parse(readFile(path));
    // The test expects one JSON object with one entry per key. Integers and lists are plain JSON
    // numbers, data is base64, and text is written as UTF-8 rather than as escapes.
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.size(), sampleValues().size());
    EXPECT_EQ(doc["runs"], nlohmann::json::parse(R"({"type": "integer", "value": 3})"));
    EXPECT_EQ(doc["faks"], nlohmann::json::parse(R"({"type": "integer-list", "value": [1, 2]})"));
    EXPECT_EQ(doc["settings"], nlohmann::json::parse(R"({"type": "data", "base64": "eyJhIjoxfQ=="})"));
    EXPECT_EQ(doc["rt"], nlohmann::json::parse(R"({"type": "boolean", "value": true})"));
    EXPECT_EQ(doc["first"], nlohmann::json::parse(R"({"type": "string", "value": "yes"})"));
    // Standard base64 padding: one byte gives two trailing '=', two bytes give one '=', and empty
    // data gives an empty string.
    EXPECT_EQ(doc["data-1"]["base64"], "eA==");
    EXPECT_EQ(doc["data-2"]["base64"], "eHk=");
    EXPECT_EQ(doc["data-empty"]["base64"], "");
    EXPECT_NE(readFile(path).find("هل اعجبك"), std::string::npos) << "Arabic should stay readable";
}

TEST(UserDefaults, TypesAreKeptApart) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    UserDefaults first;
    first.open(path);
    for (const auto& [key, value] : sampleValues()) ASSERT_TRUE(first.set(key, value));

    UserDefaults reopened;
    reopened.open(path);
    // The live store and a store reopened from disk must answer alike, so the checks cover both
    // in-memory and loaded values.
    for (UserDefaults* d : {&first, &reopened}) {
        for (const auto& [key, value] : sampleValues()) {
            SCOPED_TRACE(key);
            // holds(i) is true when the sample is the i-th alternative of DefaultsValue. The test
            // expects the typed getters to map to indexes 0 to 4: string, integer, boolean,
            // integer list, data. So each getter answers only for its own kind.
            auto holds = [&](std::size_t index) { return value.index() == index; };
            ASSERT_TRUE(d->objectForKey(key).has_value());
            EXPECT_EQ(d->objectForKey(key)->index(), value.index());
            EXPECT_EQ(d->stringForKey(key).has_value(), holds(0));
            EXPECT_EQ(d->integerForKey(key).has_value(), holds(1));
            EXPECT_EQ(d->boolForKey(key).has_value(), holds(2));
            EXPECT_EQ(d->integerListForKey(key).has_value(), holds(3));
            EXPECT_EQ(d->dataForKey(key).has_value(), holds(4));
        }
        // For example, stringForKey("digits") gives "3", while the loop above already showed that
        // integerForKey("digits") is empty.
        EXPECT_EQ(d->stringForKey("digits"), "3");
        EXPECT_EQ(d->integerForKey("runs"), 3);
        EXPECT_EQ(d->boolForKey("off"), false);
        EXPECT_EQ(d->integerListForKey("list-three"), std::vector<std::int64_t>{3});
        EXPECT_EQ(d->dataForKey("data-text-3"), Data{"3"});
        EXPECT_FALSE(d->objectForKey("absent").has_value());
        EXPECT_FALSE(d->boolForKey("absent").has_value());
    }
}

TEST(UserDefaults, ChangesAndRemovalsPersistWithoutLeavingTemporaryFiles) {
    TempDir dir;
    // Two folder levels do not exist yet, so open must create them.
    const fs::path path = dir.path / "nested" / "deeper" / "defaults.json";
    UserDefaults d;
    testing::internal::CaptureStderr();
    d.open(path.string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(path.parent_path())) << "open creates the folder";
    EXPECT_TRUE(d.snapshot().empty());

    ASSERT_TRUE(d.set("runs", std::int64_t(1)));
    // Setting a key again with another kind replaces it, so the reopened store sees the string and
    // not the integer.
    ASSERT_TRUE(d.set("runs", std::string("now a string")));
    ASSERT_TRUE(d.set("language", std::string("ar")));
    ASSERT_TRUE(d.set("faks", std::vector<std::int64_t>{7}));
    ASSERT_TRUE(d.remove("faks"));
    // Removing a key that was never set still reports success.
    ASSERT_TRUE(d.remove("never-set"));

    // Only the store may remain in the folder; any temporary file used for saving must be gone.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});

    UserDefaults again;
    again.open(path.string());
    std::map<std::string, DefaultsValue> expected = {{"runs", std::string("now a string")},
                                                     {"language", std::string("ar")}};
    EXPECT_EQ(again.snapshot(), expected);
}

TEST(UserDefaults, RefusesTextThatIsNotUtf8AndKeepsTheStoreWritable) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    UserDefaults d;
    d.open(path);
    ASSERT_TRUE(d.set("post", std::string("http://127.0.0.1:1")));

    testing::internal::CaptureStderr();
    // A value and a key that each end part-way through a UTF-8 sequence are both refused, and each
    // refusal writes one stderr line.
    EXPECT_FALSE(d.set("post", std::string("bad \xff byte")));
    EXPECT_FALSE(d.set(std::string("key\xc3"), std::int64_t(1)));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    // The earlier value survives the refused set. A later valid set still saves and matches a
    // reopened store, so the refusal left the store writable.
    EXPECT_EQ(d.stringForKey("post"), "http://127.0.0.1:1");
    EXPECT_EQ(d.snapshot().size(), 1u);
    EXPECT_TRUE(d.set("runs", std::int64_t(2)));
    UserDefaults again;
    again.open(path);
    EXPECT_EQ(again.snapshot(), d.snapshot());
}

TEST(UserDefaults, FailedWriteIsReportedAndKeepsTheValueInMemory) {
    TempDir dir;
    const fs::path path = dir.path / "defaults.json";
    UserDefaults d;
    d.open(path.string());
    // A folder in the store's place makes the final rename fail.
    fs::create_directories(path / "in-the-way");

    // The set returns false and logs one line naming the store path, but the new value stays
    // readable in memory.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(d.set("runs", std::int64_t(4)));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_EQ(d.integerForKey("runs"), 4);
    // The only name left is the blocking folder, which sits at the store path, so the temporary
    // file of the failed write was removed.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"defaults.json"}) << "temporary file left behind";
}

// Counts the times a file named `name` is renamed into `dir`: one per
// finished write of the store.
class StoreWrites {
public:
    // Non-blocking, so take() can drain pending events without waiting. IN_MOVED_TO fires when a
    // file is renamed into the folder, which is how a finished store write shows up.
    StoreWrites(const fs::path& dir, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify failed");
    }
    ~StoreWrites() { ::close(fd_); }
    // Reads every queued event and counts those that name the store. It returns the count since
    // the last call and resets it to zero. read fails once the queue is empty, which ends the
    // loop.
    int take() {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                // Each event is a fixed header followed by len bytes of name, so the cursor moves
                // past both.
                auto* e = reinterpret_cast<inotify_event*>(p);
                // len is zero for events without a name; those are not counted.
                if (e->len && name_ == e->name) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return std::exchange(count_, 0);
    }

private:
    int fd_ = -1;
    int count_ = 0;
    std::string name_;
};

class UserDefaultsTurns : public testing::Test {
protected:
    // Binds the main queue to the test thread and clears leftover tasks before opening. It then
    // discards events seen so far, so each test counts writes from zero.
    void SetUp() override {
        queue.bindToCurrentThread();
        queue.reset();
        d.open(path.string());
        writes.take();
    }
    // Drops any queued task so that none runs into the next test.
    void TearDown() override { queue.reset(); }

public:  // the cases' tables reach them too
    // Members initialise in declaration order: dir comes before path and writes, which both read
    // dir.path.
    MainQueue& queue = MainQueue::main();
    TempDir dir;
    fs::path path = dir.path / "defaults.json";
    UserDefaults d;
    StoreWrites writes{dir.path, "defaults.json"};
};

TEST_F(UserDefaultsTurns, ChangesOfOneTurnGoOutInOneWriteWhenItEnds) {
    // As at a first launch: many keys set in one turn.
    std::map<std::string, DefaultsValue> expected;
    // The first task sets every sample value and removes one key; no rename may happen while it
    // runs.
    queue.async([&] {
        for (const auto& [key, value] : sampleValues()) {
            ASSERT_TRUE(d.set(key, value));
            expected[key] = value;
        }
        ASSERT_TRUE(d.remove("first"));
        expected.erase("first");
        EXPECT_EQ(writes.take(), 0) << "written before the turn ended";
    });
    // The next turn finds everything on disk.
    queue.async([&] {
        // This task runs after the first turn has ended. Exactly one rename happened, and a fresh
        // reader sees the final state, including the removal.
        EXPECT_EQ(writes.take(), 1);
        UserDefaults reader;
        reader.open(path.string());
        EXPECT_EQ(reader.snapshot(), expected);
    });
    // runUntilIdle returns the number of tasks it ran, two here. Nothing more is written
    // afterwards, and no temporary file stays behind.
    EXPECT_EQ(queue.runUntilIdle(), 2u);
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"defaults.json"});
}

TEST_F(UserDefaultsTurns, EachWayOfWritingPutsTheStoreOnDisk) {
    struct Case {
        const char* name;
        std::function<void(UserDefaultsTurns&)> run;
        int writesAfter;  // store writes once `run` has returned, beyond those it checked itself
    };
    const Case cases[] = {
        {"outside a turn, each change at once",
         [](UserDefaultsTurns& t) {
             // Outside a turn each set writes at once. The first set's rename is counted here, and
             // the second set's rename is the 1 counted as writesAfter.
             t.d.set("a", std::int64_t(1));
             EXPECT_EQ(t.writes.take(), 1);
             t.d.set("b", std::int64_t(2));
         },
         1},
        {"synchronize in a turn writes before the turn ends",
         [](UserDefaultsTurns& t) {
             t.queue.async([&t] {
                 t.d.set("a", std::int64_t(1));
                 // synchronize writes inside the turn straight away. The later set of b goes out
                 // at the turn's end, inside runUntilIdle.
                 EXPECT_TRUE(t.d.synchronize());
                 EXPECT_EQ(t.writes.take(), 1);
                 t.d.set("b", std::int64_t(2));
             });
             t.queue.runUntilIdle();
         },
         1},
        {"the launch run as one turn",
         [](UserDefaultsTurns& t) {
             // runAsTurn runs the function as one turn, so both sets go out in a single write when
             // it returns.
             t.queue.runAsTurn([&t] {
                 t.d.set("a", std::int64_t(1));
                 t.d.set("b", std::int64_t(2));
             });
         },
         1},
        {"a nested loop's turn ends inside the outer one",
         [](UserDefaultsTurns& t) {
             // Running the queue from inside a task ends a nested turn, which writes a. The set of
             // b is written when the outer task's turn ends.
             t.queue.async([&t] {
                 t.d.set("a", std::int64_t(1));
                 t.queue.async([] {});
                 t.queue.runUntilIdle();
                 EXPECT_EQ(t.writes.take(), 1);
                 t.d.set("b", std::int64_t(2));
             });
             t.queue.runUntilIdle();
         },
         1},
        {"the store closed before its turn ends",
         [](UserDefaultsTurns& t) {
             // Destroying a store with pending changes writes them at once, so nothing is left for
             // the turn's end and writesAfter is 0.
             t.queue.async([&t] {
                 auto other = std::make_unique<UserDefaults>();
                 other->open(t.path.string());
                 other->set("a", std::int64_t(1));
                 other->set("b", std::int64_t(2));
                 other.reset();
                 EXPECT_EQ(t.writes.take(), 1);
             });
             t.queue.runUntilIdle();
         },
         0},
        {"another store opened in the same turn",
         [](UserDefaultsTurns& t) {
             t.queue.async([&t] {
                 t.d.set("a", std::int64_t(1));
                 t.d.set("b", std::int64_t(2));
                 // Reopening the same path mid-turn must not lose the pending a and b, and exactly
                 // one write follows the run.
                 t.d.open(t.path.string());
             });
             t.queue.runUntilIdle();
         },
         1},
    };
    // Each case starts from a missing file and a fresh open with discarded events. Afterwards a
    // separate reader must find both a and b on disk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        d.open(path.string());
        writes.take();
        c.run(*this);
        EXPECT_EQ(writes.take(), c.writesAfter);
        UserDefaults reader;
        reader.open(path.string());
        EXPECT_EQ(reader.integerForKey("a"), 1);
        EXPECT_EQ(reader.integerForKey("b"), 2);
    }
}

TEST_F(UserDefaultsTurns, AFailedWriteAtTheTurnsEndIsReportedAndTriedAgain) {
    // A folder in the store's place makes the final rename fail.
    fs::create_directories(path / "in-the-way");
    // Both sets succeed because the write waits for the turn's end. The failure there is logged
    // once with the path, and the value stays in memory.
    testing::internal::CaptureStderr();
    queue.async([&] {
        EXPECT_TRUE(d.set("runs", std::int64_t(4)));
        EXPECT_TRUE(d.set("language", std::string("ar")));
    });
    queue.runUntilIdle();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_EQ(d.integerForKey("runs"), 4);

    // With the obstacle gone, synchronize must still find the changes unsaved. A failed
    // end-of-turn write therefore keeps them pending rather than dropping them.
    fs::remove_all(path);
    EXPECT_TRUE(d.synchronize()) << "the change was dropped after the failure";
    UserDefaults reader;
    reader.open(path.string());
    EXPECT_EQ(reader.integerForKey("runs"), 4);
    EXPECT_EQ(reader.stringForKey("language"), "ar");
}

struct UnreadableCase {
    const char* name;
    std::string text;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableStore : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableStore, IsMovedAsideAndTheStoreStartsEmpty) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    writeFile(path, GetParam().text);

    // The moved-aside name ends in a time in seconds, which must fall between the two clock
    // readings taken around open.
    std::time_t before = std::time(nullptr);
    UserDefaults d;
    testing::internal::CaptureStderr();
    d.open(path);
    std::string err = testing::internal::GetCapturedStderr();
    std::time_t after = std::time(nullptr);

    EXPECT_TRUE(d.snapshot().empty());
    // The store path is gone and exactly one file remains. It has the unreadable- prefix and holds
    // the original bytes.
    EXPECT_FALSE(fs::exists(path));
    auto names = dir.names();
    ASSERT_EQ(names.size(), 1u);
    const std::string prefix = "defaults.json.unreadable-";
    ASSERT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
    std::time_t stamp = std::stoll(names[0].substr(prefix.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    const fs::path aside = dir.path / names[0];
    EXPECT_EQ(readFile(aside), GetParam().text);

    // One stderr line names both the original path and the place it was moved to.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(aside.string()), std::string::npos) << err;

    // The store works from there on.
    ASSERT_TRUE(d.set("runs", std::int64_t(1)));
    UserDefaults again;
    testing::internal::CaptureStderr();
    again.open(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(again.integerForKey("runs"), 1);
    EXPECT_EQ(readFile(aside), GetParam().text);
}

// The cases are non-JSON bytes, an empty file, cut-off JSON, a valid top level that is not an
// object, invalid UTF-8 inside a string, and a number beyond double range. Each makes the whole
// file unreadable. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableStore,
    testing::Values(
        UnreadableCase{"garbage", std::string("\x01\x02 not json \xff", 14)},
        UnreadableCase{"empty", ""},
        UnreadableCase{"truncated", R"({"runs": {"type": "integer", "value": 3})"},
        UnreadableCase{"top_level_array", "[1, 2, 3]"},
        UnreadableCase{"top_level_null", "null"},
        UnreadableCase{"text_not_utf8", "{\"post\": {\"type\": \"string\", \"value\": \"\xff\"}}"},
        UnreadableCase{"number_no_double_holds", R"({"runs": {"type": "integer", "value": 1e400}})"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// One entry that cannot be read costs that entry only: it reads as absent,
// and goes back to the file as it was until its key is written.
TEST(UserDefaults, AnEntryThatCannotBeReadLeavesTheRestOfTheStore) {
    // Integers must be JSON integers within int64. 3.0 is refused, and so is 9223372036854775808,
    // which is one above kMax. Base64 is refused when its length is not a multiple of four, when
    // it has a character outside the alphabet, or when padding appears before the end.
    struct Case {
        const char* what;
        const char* key;
        std::string entry;
    } cases[] = {
        {"not an object", "runs", "3"},
        {"no type", "runs", R"({"value": 3})"},
        {"unknown type", "runs", R"({"type": "float", "value": 3.5})"},
        {"integer as text", "runs", R"({"type": "integer", "value": "3"})"},
        {"integer with a fraction", "runs", R"({"type": "integer", "value": 3.5})"},
        {"integer in float form", "runs", R"({"type": "integer", "value": 3.0})"},
        {"integer past 64 bits", "runs", R"({"type": "integer", "value": 9223372036854775808})"},
        {"integer without a value", "runs", R"({"type": "integer"})"},
        {"boolean as a number", "rt", R"({"type": "boolean", "value": 1})"},
        {"string as a number", "post", R"({"type": "string", "value": 5})"},
        {"favourites holding strings", "faks", R"({"type": "integer-list", "value": ["1", "2"]})"},
        {"list not an array", "faks", R"({"type": "integer-list", "value": 1})"},
        {"data without base64", "settings", R"({"type": "data", "value": "abc"})"},
        {"short base64", "settings", R"({"type": "data", "base64": "abc"})"},
        {"bad base64 character", "settings", R"({"type": "data", "base64": "ab!="})"},
        {"padding inside", "settings", R"({"type": "data", "base64": "a===YWJj"})"},
    };
    // Each case writes one good entry, done, beside one bad entry. Open logs one line, keeps done,
    // reads the bad key as absent, and moves nothing aside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir.path / "defaults.json").string();
        writeFile(path, std::string(R"({"done": {"type": "integer-list", "value": [4, 5]}, ")") + c.key +
                            "\": " + c.entry + "}");
        UserDefaults d;
        testing::internal::CaptureStderr();
        d.open(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(d.integerListForKey("done"), (std::vector<std::int64_t>{4, 5}));
        EXPECT_FALSE(d.objectForKey(c.key).has_value());
        EXPECT_EQ(dir.names(), std::vector<std::string>{"defaults.json"}) << "nothing moved aside";

        // Writing another key rewrites the file, yet the bad entry goes back unchanged. Only
        // writing its own key replaces it, as the reopened store then shows.
        ASSERT_TRUE(d.set("other", std::string("x")));
        auto doc = nlohmann::json::parse(readFile(path));
        EXPECT_EQ(doc[c.key], nlohmann::json::parse(c.entry)) << "kept as it was";
        ASSERT_TRUE(d.set(c.key, std::int64_t{9}));
        UserDefaults again;
        again.open(path);
        EXPECT_EQ(again.integerForKey(c.key), 9);
        EXPECT_EQ(again.stringForKey("other"), "x");
    }
}

// Only a regular file of a sane size is read: anything else would hang the
// launch or read without end. It is moved aside like any unreadable store.
TEST(UserDefaults, OnlyARegularFileIsRead) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    // Each case puts a FIFO, a symlink to an endless device, or a folder at the store path. Open
    // must return without blocking or reading forever, start empty, and let a later set produce a
    // readable store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir.path / "defaults.json").string();
        c.make(path);
        UserDefaults d;
        testing::internal::CaptureStderr();
        d.open(path);
        // Stderr is captured only to keep the output quiet; its content is not checked here.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(d.snapshot().empty());
        ASSERT_TRUE(d.set("runs", std::int64_t{1}));
        UserDefaults again;
        again.open(path);
        EXPECT_EQ(again.integerForKey("runs"), 1);
    }
}

TEST(UserDefaults, TemporaryFilesOfInterruptedWritesAreRemovedAtOpen) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    writeFile(path, R"({"runs": {"type": "integer", "value": 2}})");
    // The test expects defaults.json.tmp- followed by exactly six characters to count as a
    // leftover. A four-character suffix, another file's prefix and an unreadable copy must all
    // stay.
    for (const char* name : {"defaults.json.tmp-a1B2c3", "defaults.json.tmp-XXXXXX"})
        writeFile((dir.path / name).string(), "{\"torn");
    // Not ours: other names stay.
    for (const char* name : {"defaults.json.tmp-keep", "other.json.tmp-a1B2c3", "defaults.json.unreadable-1"})
        writeFile((dir.path / name).string(), "x");
    UserDefaults d;
    d.open(path);
    EXPECT_EQ(d.integerForKey("runs"), 2);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"defaults.json", "defaults.json.tmp-keep",
                                                      "defaults.json.unreadable-1", "other.json.tmp-a1B2c3"}));
}

TEST(UserDefaults, MovingAsideNeverReplacesAnEarlierUnreadableFile) {
    TempDir dir;
    const std::string path = (dir.path / "defaults.json").string();
    std::time_t now = std::time(nullptr);
    std::map<std::string, std::string> kept;
    // Aside names are made in advance for every second from one before now to three after. A name
    // built from the clock alone would collide with them, so open must choose another name and
    // overwrite none.
    for (std::time_t t = now - 1; t <= now + 3; ++t) {
        std::string name = "defaults.json.unreadable-" + std::to_string(t);
        kept[name] = "kept " + std::to_string(t);
        writeFile(dir.path / name, kept[name]);
    }
    writeFile(path, "garbage");

    UserDefaults d;
    testing::internal::CaptureStderr();
    d.open(path);
    testing::internal::GetCapturedStderr();

    EXPECT_TRUE(d.snapshot().empty());
    for (const auto& [name, text] : kept) EXPECT_EQ(readFile(dir.path / name), text) << name;
    std::vector<std::string> fresh;
    for (const auto& name : dir.names())
        if (!kept.count(name)) fresh.push_back(name);
    // Exactly one new file appears; it has the aside prefix and holds the garbage text.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].rfind("defaults.json.unreadable-", 0), 0u) << fresh[0];
    EXPECT_EQ(readFile(dir.path / fresh[0]), "garbage");
}

TEST(UserDefaults, DefaultDataDirFollowsXdg) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string expected;
    };
    // XDG_DATA_HOME is used only when it is set, non-empty and absolute. Otherwise the folder
    // falls back to HOME/.local/share.
    const Case cases[] = {
        {"/data/home", "/home/u", "/data/home/zorivel"},
        {nullptr, "/home/u", "/home/u/.local/share/zorivel"},
        {"", "/home/u", "/home/u/.local/share/zorivel"},
        {"relative/dir", "/home/u", "/home/u/.local/share/zorivel"},
    };
    // saved and restore put both variables back as they were, or unset, so later tests see the
    // original environment.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) setenv(name, v->c_str(), 1);
        else unsetenv(name);
    };
    auto savedXdg = saved("XDG_DATA_HOME");
    auto savedHome = saved("HOME");
    for (const auto& c : cases) {
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
        else unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(zv::defaultDataDir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    restore("XDG_DATA_HOME", savedXdg);
    restore("HOME", savedHome);
}

// ---------------------------------------------------------------------------
// Crash safety: a writer is killed at random moments; the store must always
// read back whole, holding the last finished value or the one being written.

constexpr std::size_t kCopies = 1000;  // makes the file span several pages

// Runs in the forked child and never returns. It reports its starting counter, then loops for
// ever: it bumps the value, sets kCopies copies of it and a mirror integer in one turn, and
// reports the value once that turn has run. Exit code 2 means a set failed and 3 means a report
// failed; the parent shows such an exit in its status check.
[[noreturn]] void runWriter(const std::string& path, int reportFd) {
    MainQueue& queue = MainQueue::main();
    queue.bindToCurrentThread();
    UserDefaults d;
    d.open(path);
    auto list = d.integerListForKey("counter");
    // -1 when the list is missing or empty, so the first pass then writes 0.
    std::int64_t value = list && !list->empty() ? list->front() : -1;
    // Announce the starting value, then every value once its turn has ended.
    auto report = [&](std::int64_t v) {
        // An 8-byte pipe write is atomic under POSIX, so the parent always reads whole values.
        if (::write(reportFd, &v, sizeof v) != sizeof v) _exit(3);
    };
    report(value);
    for (;;) {
        ++value;
        // Two keys in one turn: they reach the disk together or not at all.
        queue.async([&] {
            if (!d.set("counter", std::vector<std::int64_t>(kCopies, value))) _exit(2);
            if (!d.set("mirror", value)) _exit(2);
        });
        queue.runUntilIdle();
        report(value);
    }
}

TEST(UserDefaults, KilledWriterNeverLeavesATornStore) {
    // What a turn changed is promised once the turn has ended; the writer
    // reports then. A killed process loses nothing that reached the page cache, so fsync
    // plays no part here; memory-backed files keep each write short, which
    // spreads the kills over every step of it.
    TempDir dir(fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                  : fs::path(testing::TempDir()));
    const std::string path = (dir.path / "defaults.json").string();
    {
        // The seed holds counter 0 and one key no writer touches, which must survive every round.
        UserDefaults seed;
        seed.open(path);
        ASSERT_TRUE(seed.set("counter", std::vector<std::int64_t>(kCopies, 0)));
        ASSERT_TRUE(seed.set("other", std::string("stays")));
    }

    std::random_device rd;
    // The seed is in every failure trace, so a failing run can be repeated with the same kill
    // timings.
    const unsigned seed = rd();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Log-uniform from 1 us to 5 ms: both early and late kills.
    std::uniform_real_distribution<double> logDelay(0.0, std::log(5000.0));
    // Each round first waits for zero to two finished writes, then sleeps, then kills the writer.
    std::uniform_int_distribution<int> writesFirst(0, 2);

    std::int64_t previous = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child runs the writer and is always killed, so it never returns into the test body.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            runWriter(path, fds[1]);
        }
        ::close(fds[1]);

        std::int64_t start = 0;
        ASSERT_EQ(::read(fds[0], &start, sizeof start), ssize_t(sizeof start));
        // The writer's first report is what it read at open. It must equal what the previous
        // round's reader found.
        EXPECT_EQ(start, previous) << "writer read a different value than the last one seen";
        // Sometimes let a few writes finish first, so that kills also land
        // between two writes and in later ones, not only in the first.
        std::int64_t finished = start, v = 0;
        for (int k = writesFirst(rng); k > 0; --k) {
            ASSERT_EQ(::read(fds[0], &v, sizeof v), ssize_t(sizeof v));
            finished = v;
        }
        // exp of a uniform draw from [0, ln 5000] gives 1 to 5000 microseconds, with each factor
        // of ten equally likely. A draw of 0 gives 1 us.
        std::this_thread::sleep_for(std::chrono::microseconds(std::llround(std::exp(logDelay(rng)))));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The writer stops only by this kill; any other exit means a set or a report failed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer stopped by itself: " << status;

        // The last value the writer reported finished.
        ssize_t n;
        while ((n = ::read(fds[0], &v, sizeof v)) == ssize_t(sizeof v)) finished = v;
        // n is 0 only at end of file. That comes once the child is gone and the parent has closed
        // its own write end, so every report has been drained.
        ASSERT_EQ(n, 0);
        ::close(fds[0]);

        UserDefaults reader;
        // This open also removes temporary files the kill left behind. It would move a torn file
        // aside, which the exists check then catches.
        reader.open(path);
        ASSERT_TRUE(fs::exists(path)) << "the store was moved aside";
        auto list = reader.integerListForKey("counter");
        ASSERT_TRUE(list.has_value());
        ASSERT_EQ(list->size(), kCopies);
        // All copies being equal shows the list was not mixed from two different writes.
        for (std::int64_t x : *list) ASSERT_EQ(x, list->front());
        std::int64_t got = list->front();
        // Above 0 the mirror must match, because both keys went out in the same turn's write. At 0
        // the file is still the seeded one, which has no mirror.
        if (got > 0) EXPECT_EQ(reader.integerForKey("mirror"), got) << "half of a turn's changes on disk";
        // The kill may land after the write of finished+1 reached the disk but before its report.
        // So, for example, with 41 finished the store may hold 41 or 42.
        EXPECT_TRUE(got == finished || got == finished + 1)
            << "store holds " << got << ", writer had finished " << finished;
        EXPECT_EQ(reader.stringForKey("other"), "stays");
        // Carried to the next round, whose writer must read back this same value.
        previous = got;
    }
    // No round's open may have moved the store aside.
    for (const auto& name : dir.names())
        EXPECT_EQ(name.find(".unreadable-"), std::string::npos) << name << " was moved aside";
    // At least one write must have finished across all rounds, or every kill came too early for
    // the test to mean anything.
    EXPECT_GT(previous, 0) << "the writer never finished a write";
    // Each open cleared the temporary files the kills left behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"defaults.json"});
}

}  // namespace
