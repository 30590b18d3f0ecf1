#include "kernel/occt/Text.h"

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <Bnd_Box.hxx>
#include <Font_FontMgr.hxx>
#include <Font_SystemFont.hxx>
#include <Message_Report.hxx>
#include <NCollection_String.hxx>
#include <NCollection_UtfIterator.hxx>
#include <StdPrs_BRepFont.hxx>
#include <StdPrs_BRepTextBuilder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kernel/Kernel.h"
#include "kernel/occt/Interruption.h"

namespace kernel {

namespace {

std::mutex g_textFontMutex;
std::string g_textFont;  // guarded by g_textFontMutex; empty for the system's DejaVu Sans Bold

// DejaVu Sans Bold, the heaviest of the family: the thinnest strokes of its figures are 0.14
// of their height (nearly twice the regular weight's), so figures 6 mm high still print with a
// 0.4 mm nozzle.
std::string systemTextFont() {
    // Font_FontMgr reads the font folders fontconfig names; searching them takes a few tens
    // of milliseconds, so it is done once.
    static const std::string found = [] {
        Font_FontAspect aspect = Font_FontAspect_Bold;
        const Handle(Font_SystemFont) font =
            Font_FontMgr::GetInstance()->FindFont("DejaVu Sans", Font_StrictLevel_Strict, aspect, Standard_False);
        return font.IsNull() ? std::string() : std::string(font->FontPath(Font_FontAspect_Bold).ToCString());
    }();
    if (found.empty()) {
        throw std::runtime_error(
            "text needs the font DejaVu Sans Bold, which is not installed - install the Debian package "
            "fonts-dejavu-core");
    }
    return found;
}

std::string textFontFile() {
    {
        std::lock_guard lock(g_textFontMutex);
        if (!g_textFont.empty()) return g_textFont;
    }
    return systemTextFont();
}

// The font in `path` scaled to `emSize` millimetres to the em.
void open(StdPrs_BRepFont& font, const std::string& path, double emSize) {
    if (!font.Init(NCollection_String(path.c_str()), emSize, 0)) {
        throw std::runtime_error("the font file " + path + " cannot be read as a TrueType font");
    }
}

Bnd_Box boundsOf(const TopoDS_Shape& shape) {
    Bnd_Box box;
    BRepBndLib::AddOptimal(shape, box, Standard_False, Standard_False);
    return box;
}

void checkGlyphs(const StdPrs_BRepFont& font, const std::string& text, const std::string& fontName) {
    for (NCollection_Utf8Iter it(text.c_str()); *it != 0; ++it) {
        if (font.FTFont()->HasSymbol(*it)) continue;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*it));
        throw std::runtime_error("the font " + fontName + " has no glyph for '" +
                                 std::string(it.BufferHere(), it.BufferNext()) + "' (" + code + ")");
    }
}

// The height of the font's capitals per millimetre of em, measured on its H.
double capitalHeight(StdPrs_BRepFont& font, const std::string& fontName) {
    const TopoDS_Shape h = font.RenderGlyph('H');
    if (h.IsNull()) throw std::runtime_error("the font " + fontName + " has no capital H to take its size from");
    return boundsOf(h).CornerMax().Y();
}

TopoDS_Shape moved(const TopoDS_Shape& shape, double dx, double dy) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(dx, dy, 0));
    return BRepBuilderAPI_Transform(shape, move, Standard_False).Shape();
}

// The solids of `shape` with those whose extents overlap united: glyphs that kerning moves
// into each other ("KA", "YY") would otherwise be solids through one another.
TopoDS_Shape unitedWhereTheyMeet(const TopoDS_Shape& shape) {
    std::vector<TopoDS_Shape> solids;
    std::vector<Bnd_Box> boxes;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
        solids.push_back(it.Current());
        boxes.push_back(boundsOf(it.Current()));
    }
    bool meet = false;
    for (std::size_t i = 0; i < boxes.size() && !meet; ++i)
        for (std::size_t j = i + 1; j < boxes.size() && !meet; ++j) meet = !boxes[i].IsOut(boxes[j]);
    if (!meet) return shape;

    TopTools_ListOfShape arguments, tools;
    arguments.Append(solids.front());
    for (std::size_t i = 1; i < solids.size(); ++i) tools.Append(solids[i]);
    BRepAlgoAPI_Fuse fuse;
    fuse.SetArguments(arguments);
    fuse.SetTools(tools);
    Interruptible within;
    fuse.Build(within.range());
    if (!fuse.IsDone() || !fuse.GetReport()->GetAlerts(Message_Fail).IsEmpty()) {
        throw std::runtime_error("the glyphs of the text could not be united");
    }
    return fuse.Shape();
}

}  // namespace

void setTextFont(const std::string& path) {
    std::lock_guard lock(g_textFontMutex);
    g_textFont = path;
}

TopoDS_Shape makeText(const std::string& text, double size, double height, TextAlign align) {
    const std::string path = textFontFile();
    const std::string fontName = std::filesystem::path(path).filename().string();
    StdPrs_BRepFont font;
    open(font, path, 1.0);
    checkGlyphs(font, text, fontName);
    open(font, path, size / capitalHeight(font, fontName));

    StdPrs_BRepTextBuilder builder;
    const TopoDS_Shape outlines = builder.Perform(font, NCollection_String(text.c_str()));
    if (!TopExp_Explorer(outlines, TopAbs_FACE).More()) {
        throw std::runtime_error("the text '" + text + "' has no glyph to draw");
    }
    const Bnd_Box box = boundsOf(outlines);
    const double left = box.CornerMin().X(), right = box.CornerMax().X();
    const double anchor = align == TextAlign::Left ? left : align == TextAlign::Right ? right : (left + right) / 2;
    const TopoDS_Shape placed = moved(outlines, -anchor, -size / 2);
    return unitedWhereTheyMeet(BRepPrimAPI_MakePrism(placed, gp_Vec(0, 0, height)).Shape());
}

}  // namespace kernel
