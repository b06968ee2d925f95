#pragma once
// For tests and fuzz targets: the splash answer read by the parse-tree reading
// alone, the reference the one-pass reading must agree with.
#include <string_view>

#include "model/records.h"

Decoded<sp_rsp> decode_sp_rsp_by_tree(std::string_view body);
