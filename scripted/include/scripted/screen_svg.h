// A screen as an SVG picture in the VGA text mode's colours and glyphs.
#pragma once
#include <string>

#include "scripted/scripted_console.h"

std::string screen_svg(const ScreenShot& shot);
// The grid as it stands now.
std::string screen_svg();
