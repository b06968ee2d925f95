// The splash answer of the web API, as the client reads it: the one-pass
// reading must agree with the parse-tree reading, value or error.
#include <cstdlib>

#include "answers.h"
#include "model/records_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkAnswer(data, size, [](std::string_view body, std::size_t spare) { return decode_sp_rsp(body, spare); });
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto onePass = decode_sp_rsp(body);
    const auto tree = decode_sp_rsp_by_tree(body);
    if (onePass.ok() != tree.ok()) std::abort();
    if (onePass.ok() ? !(onePass.value() == tree.value()) : onePass.error().message != tree.error().message)
        std::abort();
    return 0;
}
