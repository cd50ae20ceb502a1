/*
 * Paints the parts of the screen that belong to no window, taking positions from the layout in the
 * snapshot and working back to front: background gradient first, then text, icons and button on
 * top. Each routine opens a ClipScope on the area it owns; because scopes nest by intersection, an
 * icon or button can't draw outside the bar even if its own rectangle does. Rectangles left empty
 * by the layout mean that the element is absent, and they are skipped.
 */
#include "display/chrome.h"

#include <algorithm>

#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

constexpr int TitleInset = 6;

void DrawOkButton(Framebuffer& framebuffer, const RECT& button) {
    if (IsEmpty(button)) {
        return;
    }
    ClipScope clip(framebuffer, button);
    // The face is one pixel narrower at each side and two pixels shorter at top and bottom, so a
    // 40 x 20 button gets a 38 x 16 face.
    const RECT face = Inflate(button, -1, -2);
    FillGradient(framebuffer, face, palette::CaptionTop, palette::TopBarBottom);
    FrameRect(framebuffer, face, palette::TopBarText);
    // Round the corners off.
    for (const POINT corner :
         {POINT{face.left, face.top}, POINT{face.right - 1, face.top},
          POINT{face.left, face.bottom - 1}, POINT{face.right - 1, face.bottom - 1}}) {
        // Right and bottom edges are exclusive, hence the -1 in the corner points. This has to
        // follow FrameRect, which would otherwise paint the corners again.
        framebuffer.Put(corner.x, corner.y, palette::TopBarBottom);
    }
    DrawTextBlock(framebuffer, ScreenFont(FontStyle::Bold), {u"ok"}, face, HorizontalAlign::Center,
                  VerticalAlign::Center, palette::TopBarText);
}

void DrawTrayIcons(Framebuffer& framebuffer, const user::ScreenView& view,
                   const IconSource& icons) {
    for (const user::TrayIconView& tray : view.tray) {
        IconImage image;
        // The order matters: `icons` is tested before it is called, and `image` is read only once
        // the call has succeeded. The size test protects BlendImage, which gets a bare pointer
        // without a length; a 16 x 16 image must bring at least 256 pixels. A failure skips this
        // icon only.
        if (IsEmpty(tray.rect) || !icons || !icons(tray.icon, image) ||
            image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
            continue;
        }
        // BlendImage is given just the corner of the slot, so this clip is what stops a larger
        // image from spilling over its neighbours.
        ClipScope clip(framebuffer, tray.rect);
        BlendImage(framebuffer, tray.rect.left, tray.rect.top, image.width, image.height,
                   image.pixels.data());
    }
}

} // namespace

void DrawTopBar(Framebuffer& framebuffer, const user::ScreenView& view, const std::u16string& title,
                const IconSource& icons) {
    const RECT& bar = view.layout.topBar;
    if (IsEmpty(bar)) {
        return;
    }
    ClipScope clip(framebuffer, bar);
    FillGradient(framebuffer, bar, palette::TopBarTop, palette::TopBarBottom);
    HorizontalLine(framebuffer, bar.left, bar.right, bar.bottom - 1, palette::ButtonDarkShadow);

    // The title ends before the leftmost icon, or the "ok" button.
    int titleRight = IsEmpty(view.layout.okButton) ? bar.right : view.layout.okButton.left;
    for (const user::TrayIconView& tray : view.tray) {
        if (!IsEmpty(tray.rect)) {
            // Taking the minimum makes the order of the icons irrelevant. With the button at 210
            // and icons at 190 and 170, the limit goes from 210 to 184 and then to 164.
            titleRight = std::min(titleRight, static_cast<int>(tray.rect.left) - TitleInset);
        }
    }
    DrawTextBlock(framebuffer, ScreenFont(FontStyle::Bold), {title},
                  RECT{bar.left + TitleInset, bar.top, titleRight, bar.bottom},
                  HorizontalAlign::Left, VerticalAlign::Center, palette::TopBarText);
    DrawTrayIcons(framebuffer, view, icons);
    DrawOkButton(framebuffer, view.layout.okButton);
}

void DrawDesktop(Framebuffer& framebuffer, const user::ScreenLayout& layout,
                 const std::u16string& dateLine) {
    const RECT& area = layout.workArea;
    ClipScope clip(framebuffer, area);
    FillGradient(framebuffer, area, palette::DesktopTop, palette::DesktopBottom);
    Font& bold = ScreenFont(FontStyle::Bold);
    // The date band and the summary rows share this height: a line height of 13 gives rows of 21
    // pixels.
    const int rowHeight = bold.Metrics().lineHeight + 8;
    const RECT band{area.left, area.top + 4, area.right, area.top + 4 + rowHeight};
    FillRect(framebuffer, band, palette::DesktopBand);
    // The bottom of `band` is exclusive, so this line lies just below the fill instead of over its
    // last row.
    HorizontalLine(framebuffer, band.left, band.right, band.bottom, palette::ButtonShadow);
    DrawTextBlock(framebuffer, bold, {dateLine},
                  RECT{band.left + 8, band.top, band.right - 4, band.bottom}, HorizontalAlign::Left,
                  VerticalAlign::Center, palette::GroupCaption);
    // The summary a pocket device's start screen shows, with nothing to report.
    Font& regular = ScreenFont(FontStyle::Regular);
    int top = band.bottom + 6;
    for (const char16_t* line : {u"No unread messages", u"No tasks", u"No upcoming appointments"}) {
        const RECT row{area.left + 12, top, area.right - 4, top + rowHeight};
        DrawTextBlock(framebuffer, regular, {line}, row, HorizontalAlign::Left,
                      VerticalAlign::Center, palette::TopBarText);
        HorizontalLine(framebuffer, area.left + 8, area.right - 8, row.bottom, palette::DesktopTop);
        // The separator occupies the pixel row at `row.bottom`, so the next row starts one further
        // down. Rows of 21 pixels therefore repeat every 22.
        top = row.bottom + 1;
    }
}

} // namespace platform::display
