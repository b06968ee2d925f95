// The PNG decoder behind every poster and channel picture.
#include "images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkDecode(data, size, zv::images::ImageFormat::Png);
    return 0;
}
