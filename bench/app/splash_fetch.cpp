// The other half of the paired start-up comparison: a whole process that
// only fetches the splash answer and decodes it, with the program's own HTTP
// client and web-API reader, then leaves.
//   zv_splash_fetch BASE_URL EXPECTED_SERIES
// Exit status 0 when the answer held EXPECTED_SERIES series.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "config/config.h"
#include "model/web_api.h"
#include "platform/runloop/runloop.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv_splash_fetch BASE_URL EXPECTED_SERIES\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::size_t expected = std::strtoull(argv[2], nullptr, 10);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto& queue = zv::MainQueue::main();
    queue.bindToCurrentThread();
    zv::WebApiClient api([base] { return base; }, zv::Config::builtin().api_key);
    std::optional<zv::ServiceResult<sp_rsp>> result;
    api.splash(sp_rq{"4"}, [&](zv::ServiceResult<sp_rsp> r) { result = std::move(r); });
    queue.runUntil([&] { return result.has_value(); }, 120);
    int status = 0;
    if (!result) {
        std::fprintf(stderr, "zv_splash_fetch: no answer in 120 s\n");
        status = 1;
    } else if (auto* failure = std::get_if<zv::ServiceFailure>(&*result)) {
        std::fprintf(stderr, "zv_splash_fetch: %s\n", failure->description.c_str());
        status = 1;
    } else if (std::get<sp_rsp>(*result).serieses.size() != expected) {
        std::fprintf(stderr, "zv_splash_fetch: %zu series, not %zu\n", std::get<sp_rsp>(*result).serieses.size(),
                     expected);
        status = 1;
    }
    // As the program does: its network thread lives until the process ends.
    std::fflush(nullptr);
    std::_Exit(status);
}
