#pragma once
// Size texts and the tray picture.
#include <string>

#include "base/rgba_image.h"

namespace brisvane {

// " [1.5 KB]" and the like, for appending to a name; empty text for 0 or less.
// Units B, KB, MB (one decimal) and GB (two decimals), powers of 1024, point as separator.
std::string format_size(long long size_bytes);

// The tray icon's picture: 64 x 64 RGBA, transparent, with a filled, anti-aliased circle of
// "#00D2FF" inside the box (8, 8)-(56, 56).
RgbaImage create_tray_icon_image();

}  // namespace brisvane
