// GdkPixbuf images from the shell's RGBA images.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "context/image.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kvshell::gtk {

// A copy of straight-alpha RGBA rows; empty when the pixels cannot form an
// image of the stated size.
GObjectPtr<GdkPixbuf> pixbuf_from(const korvessa::Image& image);

}  // namespace kvshell::gtk
