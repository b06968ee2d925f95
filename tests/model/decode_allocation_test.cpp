// What reading an answer allocates follows what the answer holds, not the
// counts it announces. A binary of its own: it replaces operator new to see
// the largest single allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "model/records.h"

namespace {
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t size) noexcept {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return std::malloc(size ? size : 1);
}
}  // namespace

// Every plain form goes to malloc, so that each delete meets its own kind.
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

std::string manyEmptyObjects(std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) list += i ? ",{}" : "{}";
    return list + "]";
}

TEST(DecodeAllocation, AListOfEmptyObjectsReservesNothingLikeItsCount) {
    const std::string objects = manyEmptyObjects(1'000'000);
    struct Case {
        const char* what;
        std::string body;
        std::string error;
    } cases[] = {
        {"series", R"({"back_ctrl":{"back":true,"store_rev":true},"categories":[],"serieses":)" + objects + "}",
         "serieses[0].title: missing"},
        {"categories", R"({"back_ctrl":{"back":true,"store_rev":true},"serieses":[],"categories":)" + objects + "}",
         "categories[0].title: missing"},
        {"episodes", R"({"details":{},"epiks":)" + objects + "}", "epiks[0].ser: missing"},
        {"live", objects, "[0].name: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        largest = 0;
        std::string error;
        if (c.what == std::string("episodes")) error = decode_ep_rs(c.body).error().message;
        else if (c.what == std::string("live")) error = decode_lives_list(c.body).error().message;
        else error = decode_sp_rsp(c.body).error().message;
        EXPECT_EQ(error, c.error);
        // The parser's own buffers take about 8 bytes per byte of body; room
        // for a million records would take 20 to 40.
        EXPECT_LT(largest.load(), 12 * c.body.size());
    }
}

}  // namespace
