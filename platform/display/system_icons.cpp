/*
 * Paints the message box icons from geometry, with no stored bitmaps. Message box flags are first
 * reduced to an icon kind, and the kind then selects a painter. A painter stacks shapes from back
 * to front, so the order of its calls decides what stays visible. Each shape is a yes-or-no test
 * for a point in icon coordinates, which FillShape samples and blends into the framebuffer at the
 * icon's position.
 */
#include "display/system_icons.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <winuser.h>

#include "display/glyphs.h"
#include "display/palette.h"
#include "display/text.h"

namespace platform::display {

namespace {

constexpr int Samples = 4; // per axis, for smooth edges

using Shape = std::function<bool(double x, double y)>; // in icon pixels, from the top left

// Covers each pixel of the icon square by the share of its samples inside `shape`.
void FillShape(Framebuffer& framebuffer, int left, int top, Color color, const Shape& shape) {
    for (int y = 0; y < SystemIconSize; ++y) {
        for (int x = 0; x < SystemIconSize; ++x) {
            int inside = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid, at offsets 0.125, 0.375, 0.625
                    // and 0.875, so they lie evenly about the pixel's centre.
                    inside += shape(x + (sx + 0.5) / Samples, y + (sy + 0.5) / Samples) ? 1 : 0;
                }
            }
            // The count becomes an opacity: 16 samples inside give 255, 8 give 8 * 255 / 16 = 127,
            // and 0 leaves the pixel as it was.
            framebuffer.Blend(left + x, top + y, color, inside * 255 / (Samples * Samples));
        }
    }
}

Shape Disc(double centreX, double centreY, double radius) {
    return [=](double x, double y) { return std::hypot(x - centreX, y - centreY) <= radius; };
}

// The triangle with its apex at the top centre, shrunk by `inset` on every side.
Shape Triangle(double inset) {
    return [=](double x, double y) {
        // The apex moves down twice as far as the base moves up, because the slanted sides meet at
        // a sharp angle. An inset of 1.6 puts the apex at 5.2 and the base at 28.4.
        const double apexY = 2.0 + inset * 2.0;
        const double baseY = 30.0 - inset;
        if (y < apexY || y > baseY) {
            return false;
        }
        // Grows evenly from 0 at the apex to 14 - inset at the base. With no inset, y = 16 is
        // halfway down and gives 7, so the row spans x from 9 to 23.
        const double halfWidth = (y - apexY) * (14.0 - inset) / (baseY - apexY);
        return std::abs(x - 16.0) <= halfWidth;
    };
}

Shape Bar(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// A stroke of width `width` from (x0, y0) to (x1, y1).
Shape Stroke(double x0, double y0, double x1, double y1, double width) {
    return [=](double x, double y) {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        // The nearest point on the line, as a fraction of its length. Clamping makes points beyond
        // an end measure to that end, which rounds the stroke's tips. The two ends must differ, or
        // the divisor is zero.
        const double t =
            std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2;
    };
}

void DrawWarning(Framebuffer& framebuffer, int left, int top) {
    FillShape(framebuffer, left, top, palette::WarningEdge, Triangle(0.0));
    FillShape(framebuffer, left, top, palette::WarningYellow, Triangle(1.6));
    FillShape(framebuffer, left, top, palette::WindowText, Bar(14.6, 11.0, 17.4, 21.5));
    FillShape(framebuffer, left, top, palette::WindowText, Disc(16.0, 25.3, 1.7));
}

void DrawError(Framebuffer& framebuffer, int left, int top) {
    FillShape(framebuffer, left, top, palette::ErrorEdge, Disc(16.0, 16.0, 15.0));
    // The smaller disc leaves a ring 15.0 - 13.8 = 1.2 pixels wide of the edge colour showing
    // around it.
    FillShape(framebuffer, left, top, palette::ErrorRed, Disc(16.0, 16.0, 13.8));
    FillShape(framebuffer, left, top, palette::Window, Stroke(10.5, 10.5, 21.5, 21.5, 3.2));
    FillShape(framebuffer, left, top, palette::Window, Stroke(21.5, 10.5, 10.5, 21.5, 3.2));
}

void DrawRoundSign(Framebuffer& framebuffer, int left, int top, const char16_t* sign) {
    FillShape(framebuffer, left, top, palette::GroupCaption, Disc(16.0, 16.0, 15.0));
    FillShape(framebuffer, left, top, palette::InfoBlue, Disc(16.0, 16.0, 13.8));
    DrawTextBlock(framebuffer, ScreenFont(FontStyle::Bold), {sign},
                  RECT{left, top, left + SystemIconSize, top + SystemIconSize},
                  HorizontalAlign::Center, VerticalAlign::Center, palette::Window);
}

} // namespace

SystemIcon SystemIconFor(UINT messageBoxType) {
    // Only the icon bits count, so button flags such as MB_YESNO do not disturb the match.
    // MB_ICONWARNING, MB_ICONERROR and MB_ICONINFORMATION need no cases, being other names for
    // values listed here.
    switch (messageBoxType & MB_ICONMASK) {
    case MB_ICONEXCLAMATION:
        return SystemIcon::Warning;
    case MB_ICONHAND:
        return SystemIcon::Error;
    case MB_ICONASTERISK:
        return SystemIcon::Information;
    case MB_ICONQUESTION:
        return SystemIcon::Question;
    default:
        return SystemIcon::None;
    }
}

void DrawSystemIcon(Framebuffer& framebuffer, SystemIcon icon, int left, int top) {
    switch (icon) {
    case SystemIcon::Warning:
        DrawWarning(framebuffer, left, top);
        break;
    case SystemIcon::Error:
        DrawError(framebuffer, left, top);
        break;
    case SystemIcon::Information:
        DrawRoundSign(framebuffer, left, top, u"i");
        break;
    case SystemIcon::Question:
        DrawRoundSign(framebuffer, left, top, u"?");
        break;
    case SystemIcon::None:
        break;
    }
}

} // namespace platform::display
