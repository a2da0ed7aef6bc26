// text_exports.cpp - the exported text object: create, configure, measure and draw.
#include <string>

#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/text_gen.h"

namespace {

// Shared by the calls below: RokTextCreate adds the new pointer, RokTextFree removes it, and the
// others look mText up here before they touch the record.
HandleRegistry<TextParams>& texts() {
    return LiveHandles<TextParams>();
}

// A null string from the caller becomes an empty one, which TextMakeSprite and TextRender treat as
// nothing to draw.
std::string textArg(const char* s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

extern "C" {

ROK_API TextParams* RokTextCreate(void) {
    return RokExport<TextParams*>("RokTextCreate", nullptr, {}, [] {
        TextParams* p = nullptr;
        MemNew(p, sizeof(TextParams), "RokMain.RokTextCreate.paramP");
        TextSetDefaults(p);
        // Has to follow TextSetDefaults, which zeroes the whole record, self included. MemRebind
        // then moves the tracker's holder from the local p to the field inside the block, because
        // p is gone once the call returns.
        p->self = p;
        MemRebind(p, &p->self);
        texts().add(p);
        return p;
    });
}

ROK_API void RokTextFree(TextParams* mText) {
    RokExportVoid("RokTextFree", {Arg("mText", static_cast<const void*>(mText))}, [&] {
        if (!texts().checkOrNull(mText)) return;
        // Unregistered before the memory is released, so the registry does not list a freed block.
        // MemFree works on a local copy, so the caller's own pointer keeps its old value.
        texts().remove(mText);
        void* block = mText;
        MemFree(&block);
    });
}

ROK_API void RokTextSetFont(TextParams* mText, const char* fontName, int32_t height, int32_t style,
                            int32_t charSet) {
    RokExportVoid("RokTextSetFont",
                  {Arg("mText", static_cast<const void*>(mText)), Arg("fontName", fontName),
                   Arg("height", height), Arg("style", style), Arg("charSet", charSet)},
                  [&] {
                      TextParams* p = texts().check(mText);
                      TextSetFontName(p, fontName);
                      p->height = height;
                      // Keeps the four style bits the engine defines: 0x13, for example, is stored
                      // as 3, bold and italic.
                      p->style = style & 15;
                      p->charSet = charSet;
                  });
}

ROK_API void RokTextSetColor(TextParams* mText, int32_t foreColor, int32_t shadowColor, int32_t backColor,
                             RokBool transparent) {
    RokExportVoid("RokTextSetColor",
                  {Arg("mText", static_cast<const void*>(mText)), ArgColor("foreColor", foreColor),
                   ArgColor("shadowColor", shadowColor), ArgColor("backColor", backColor),
                   ArgBool("transparent", transparent)},
                  [&] {
                      TextParams* p = texts().check(mText);
                      p->foreColor = uint32_t(foreColor);
                      p->shadowColor = uint32_t(shadowColor);
                      // This value may not last: when transparent text goes onto anything but an
                      // 8-bit picture, TextWrite replaces backColor with a key colour it picks
                      // itself.
                      p->backColor = uint32_t(backColor);
                      p->transparent = transparent;
                  });
}

ROK_API void RokTextShadow(TextParams* mText, int32_t shadowMode, int32_t Xoffset, int32_t Yoffset) {
    RokExportVoid("RokTextShadow",
                  {Arg("mText", static_cast<const void*>(mText)), Arg("shadowMode", shadowMode),
                   Arg("Xoffset", Xoffset), Arg("Yoffset", Yoffset)},
                  [&] {
                      TextParams* p = texts().check(mText);
                      // A mode out of range leaves the earlier one in force, while the offsets are
                      // still taken. They are stored as given; _TextAddShadow and _TextAddBorder
                      // limit them when drawing.
                      if (shadowMode >= TextShadowMode::None && shadowMode <= TextShadowMode::Border)
                          p->shadowMode = shadowMode;
                      p->Xoffset = Xoffset;
                      p->Yoffset = Yoffset;
                  });
}

ROK_API void RokTextGetExtents(TextParams* mText, const char* textStr, int32_t* resX, int32_t* resY) {
    RokExportVoid("RokTextGetExtents",
                  {Arg("mText", static_cast<const void*>(mText)), Arg("textStr", textStr),
                   Arg("resX", static_cast<const void*>(resX)), Arg("resY", static_cast<const void*>(resY))},
                  [&] {
                      TextParams* p = texts().check(mText);
                      Monitored([&] {
                          Qimg sprite{};
                          // The sprite is made only for its side effect: TextMakeSprite records
                          // the measured size in extentX and extentY. TextRender adds shadow and
                          // border later, so neither is counted here.
                          TextMakeSprite(&sprite, textArg(textStr), p);
                          ImgFree(&sprite);
                      });
                      if (resX) *resX = p->extentX;
                      if (resY) *resY = p->extentY;
                  });
}

ROK_API void RokImgText(Qimg* mImg, TextParams* mText, int32_t x, int32_t y, const char* textStr) {
    RokExportVoid("RokImgText",
                  {Arg("mImg", static_cast<const Qimg*>(mImg)), Arg("mText", static_cast<const void*>(mText)),
                   Arg("x", x), Arg("y", y), Arg("textStr", textStr)},
                  [&] {
                      Qimg* img = ImgCheckHandle(mImg);
                      TextParams* p = texts().check(mText);
                      Monitored([&] {
                          // Pictures of lower depth become 24-bit first, so the text colours need
                          // not exist in their palette. A picture without pixels skips this;
                          // TextWrite allocates it at the size of the text.
                          if (ImgHasPixels(img) && img->bpp < 24) ImgConvBpp(img, img, 24);
                          TextWrite(img, textArg(textStr), x, p, y);
                      });
                  });
}

}  // extern "C"
