#pragma once
// Kernel-internal: text made from a TrueType font's glyph outlines. Includes OCCT; outside
// the kernel text is made through ICad::createText.

#include <TopoDS_Shape.hxx>

#include <string>

#include "kernel/ICad.h"

namespace kernel {

// The solids of one line of text, as ICad::createText describes them.
TopoDS_Shape makeText(const std::string& text, double size, double height, TextAlign align);

}  // namespace kernel
