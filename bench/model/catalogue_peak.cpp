// One splash answer from a file to the series home's list, in a process of
// its own, and the peak resident memory that took: the answer is read into
// one buffer sized from its length (as the HTTP client does from the
// Content-Length), decoded, grouped into categories, and the home's list
// taken from the first one. Prints "peak BYTES answer BYTES series N".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "model/group_categories.h"
#include "model/records.h"

namespace {

// VmHWM of this process, in bytes.
long long peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zv_catalogue_peak ANSWER_FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    std::string body;
    body.reserve(size + kJsonReadAhead);
    body.resize(size);
    if (!in.read(body.data(), static_cast<std::streamsize>(size))) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    auto answer = decode_sp_rsp(std::move(body));
    if (!answer) {
        std::cerr << answer.error().message << "\n";
        return 1;
    }
    const series_list all = answer->serieses;
    const std::vector<ctgry> categories = group_categories(all, answer->categories);
    const series_list home = categories.empty() || !categories[0].serieses ? series_list{} : *categories[0].serieses;
    std::printf("peak %lld answer %zu series %zu\n", peakResident(), size, home.size());
    return 0;
}
