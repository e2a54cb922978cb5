// The image the shell gives windows that have none of their own: the first
// (32 x 32) image of the application icon, decoded when the program is built.
#pragma once

#include "context/image.hpp"

namespace korvessa {

// Refers to constant pixel bytes; nothing is copied or decoded at run time.
ImageView default_window_icon();

}  // namespace korvessa
