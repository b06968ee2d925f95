#pragma once
// The platform's rating prompt. Whether a sheet would show is the platform's
// affair; here the request is recorded.
//
// Threads: main thread only.
namespace zv::sdks {

class StoreReview {
public:
    static void requestReview();
    static int requestCount();
    static void resetForTesting();
};

}  // namespace zv::sdks
