#include "display/chrome.h"

#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

constexpr int TrayIconSize = 16;
constexpr int TrayIconGap = 4;
constexpr int TitleInset = 6;

void DrawOkButton(Framebuffer& framebuffer, const RECT& button) {
    if (IsEmpty(button)) {
        return;
    }
    ClipScope clip(framebuffer, button);
    const RECT face = Inflate(button, -1, -2);
    FillGradient(framebuffer, face, palette::CaptionTop, palette::TopBarBottom);
    FrameRect(framebuffer, face, palette::TopBarText);
    // Round the corners off.
    for (const POINT corner :
         {POINT{face.left, face.top}, POINT{face.right - 1, face.top},
          POINT{face.left, face.bottom - 1}, POINT{face.right - 1, face.bottom - 1}}) {
        framebuffer.Put(corner.x, corner.y, palette::TopBarBottom);
    }
    DrawTextBlock(framebuffer, ScreenFont(FontStyle::Bold), {u"ok"}, face, HorizontalAlign::Center,
                  VerticalAlign::Center, palette::TopBarText);
}

void DrawTrayIcons(Framebuffer& framebuffer, const user::ScreenView& view,
                   const IconSource& icons) {
    const std::vector<RECT> places = TrayIconRects(view.layout, view.tray.size());
    for (size_t index = 0; index < places.size(); ++index) {
        IconImage image;
        if (!icons || !icons(view.tray[index].icon, image) ||
            image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
            continue;
        }
        ClipScope clip(framebuffer, places[index]);
        BlendImage(framebuffer, places[index].left, places[index].top, image.width, image.height,
                   image.pixels.data());
    }
}

} // namespace

std::vector<RECT> TrayIconRects(const user::ScreenLayout& layout, size_t count) {
    std::vector<RECT> places;
    const RECT& bar = layout.topBar;
    int right = IsEmpty(layout.okButton) ? bar.right - TrayIconGap : layout.okButton.left;
    const int top = bar.top + (RectHeight(bar) - TrayIconSize) / 2;
    for (size_t index = 0; index < count; ++index) {
        right -= TrayIconGap;
        places.push_back(RECT{right - TrayIconSize, top, right, top + TrayIconSize});
        right -= TrayIconSize;
    }
    return places;
}

void DrawTopBar(Framebuffer& framebuffer, const user::ScreenView& view, const std::u16string& title,
                const IconSource& icons) {
    const RECT& bar = view.layout.topBar;
    if (IsEmpty(bar)) {
        return;
    }
    ClipScope clip(framebuffer, bar);
    FillGradient(framebuffer, bar, palette::TopBarTop, palette::TopBarBottom);
    HorizontalLine(framebuffer, bar.left, bar.right, bar.bottom - 1, palette::ButtonDarkShadow);

    const std::vector<RECT> trayPlaces = TrayIconRects(view.layout, view.tray.size());
    int titleRight = IsEmpty(view.layout.okButton) ? bar.right : view.layout.okButton.left;
    if (!trayPlaces.empty()) {
        titleRight = trayPlaces.back().left - TrayIconGap;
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
    Font& font = ScreenFont(FontStyle::Bold);
    const int bandHeight = font.Metrics().lineHeight + 8;
    const RECT band{area.left, area.top + 4, area.right, area.top + 4 + bandHeight};
    FillRect(framebuffer, band, palette::DesktopBand);
    HorizontalLine(framebuffer, band.left, band.right, band.bottom, palette::ButtonShadow);
    DrawTextBlock(framebuffer, font, {dateLine},
                  RECT{band.left + 8, band.top, band.right - 4, band.bottom}, HorizontalAlign::Left,
                  VerticalAlign::Center, palette::GroupCaption);
}

} // namespace platform::display
