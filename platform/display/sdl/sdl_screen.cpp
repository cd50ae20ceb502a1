#include "display/sdl/sdl_screen.h"

#include <algorithm>
#include <cstdlib>
#include <future>

#include <SDL.h>
#include <winuser.h>

#include "display/input_forwarder.h"
#include "display/sdl/x_errors.h"

namespace platform::display {

namespace {

// Long enough to cost nothing while idle, short enough to notice a stop promptly.
constexpr int EventWaitMs = 100;
constexpr int ChangeWaitMs = 250;

// The window systems the environment names ("x11", "wayland,x11"), for SDL to try; "" when
// it names none.
std::string NamedWindowSystems(std::string& named) {
    std::string drivers;
    for (const auto& [variable, driver] :
         {std::pair{"WAYLAND_DISPLAY", "wayland"}, std::pair{"DISPLAY", "x11"}}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            drivers += (drivers.empty() ? "" : ",") + std::string(driver);
            named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
        }
    }
    return drivers;
}

// Left to itself, SDL falls back on a driver that draws into memory when no window system
// answers, and the screen would be a window nobody sees, with no word said. So SDL tries
// only what the environment names; a driver the user names in SDL_VIDEODRIVER is theirs.
bool InitVideo(std::string& failure) {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        std::string named;
        const std::string drivers = NamedWindowSystems(named);
        if (drivers.empty()) {
            failure = "cannot open the host display: neither DISPLAY nor WAYLAND_DISPLAY is set";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        failure = "cannot open the host display (" + named + "): ";
    } else {
        failure = "cannot open the host display: ";
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        failure += SDL_GetError();
        return false;
    }
    failure.clear();
    return true;
}

// SDL hands typed text over as UTF-8; the device takes UTF-16.
std::u16string TypedText(const char* utf8) {
    std::u16string text;
    char* converted = SDL_iconv_string("UTF-16LE", "UTF-8", utf8, SDL_strlen(utf8) + 1);
    if (converted == nullptr) {
        return text;
    }
    for (const char* unit = converted; unit[0] != 0 || unit[1] != 0; unit += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                             static_cast<unsigned char>(unit[1]) << 8));
    }
    SDL_free(converted);
    return text;
}

UINT VirtualKeyFor(SDL_Keycode key) {
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    default:
        return 0;
    }
}

} // namespace

// Everything SDL is touched from this one thread: the window, the texture, the events.
class SdlScreen::EventLoop {
public:
    EventLoop(SdlScreen& owner, uint32_t redrawEvent) : owner_(owner), redrawEvent_(redrawEvent) {}

    ~EventLoop() {
        if (XConnectionLost()) {
            return; // the window went with the connection; its memory goes with the process
        }
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
    }

    bool Open(std::string& error) {
        Framebuffer first = owner_.port_.render();
        width_ = first.Width();
        height_ = first.Height();
        window_ = SDL_CreateWindow("Device screen", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width_ * owner_.scale_, height_ * owner_.scale_, 0);
        if (window_ == nullptr) {
            error = std::string("cannot open the screen window: ") + SDL_GetError();
            return false;
        }
        // A picture this small needs no graphics card, and the software renderer works on
        // every host display, remote and virtual ones included.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            error = std::string("cannot draw into the screen window: ") + SDL_GetError();
            return false;
        }
        owner_.windowId_ = SDL_GetWindowID(window_);
        SurviveXConnectionLoss(window_);
        Present(first);
        return true;
    }

    void Run() {
        SDL_Event event;
        while (!owner_.stopping_) {
            if (XTroubleSeen()) {
                EndAfterXTrouble();
                return;
            }
            bool redraw = false;
            if (SDL_WaitEventTimeout(&event, EventWaitMs) == 0) {
                continue;
            }
            do {
                redraw |= Handle(event);
            } while (SDL_PollEvent(&event) != 0);
            if (redraw && !owner_.stopping_) {
                Present(owner_.port_.render());
            }
        }
    }

private:
    // The window is gone or cannot be drawn any more: the program ends as if it had been
    // closed, and nothing more is asked of X until the screen is stopped.
    void EndAfterXTrouble() {
        owner_.port_.closeRequested();
        while (!owner_.stopping_) {
            SDL_Delay(EventWaitMs);
        }
    }

    // Returns whether the window must show a new picture.
    bool Handle(const SDL_Event& event) {
        if (event.type == redrawEvent_) {
            return true;
        }
        switch (event.type) {
        case SDL_QUIT:
            owner_.port_.closeRequested();
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                owner_.port_.closeRequested();
            }
            return event.window.event == SDL_WINDOWEVENT_EXPOSED;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                Stylus(event.type == SDL_MOUSEBUTTONDOWN ? user::StylusAction::Down
                                                         : user::StylusAction::Up,
                       event.button.x, event.button.y);
            }
            return false;
        case SDL_MOUSEMOTION:
            if ((event.motion.state & SDL_BUTTON_LMASK) != 0) {
                Stylus(user::StylusAction::Move, event.motion.x, event.motion.y);
            }
            return false;
        case SDL_KEYDOWN:
            if (const UINT key = VirtualKeyFor(event.key.keysym.sym); key != 0) {
                input_.Post([this, key] { owner_.port_.key(key); });
            }
            return false;
        case SDL_TEXTINPUT: {
            std::u16string text = TypedText(event.text.text);
            input_.Post([this, text = std::move(text)] { owner_.port_.text(text); });
            return false;
        }
        default:
            return false;
        }
    }

    void Stylus(user::StylusAction action, int hostX, int hostY) {
        // The mouse is captured while its button is down, so a release may come from
        // outside the window; it still ends the stroke, at the screen's edge.
        const int x = std::clamp(hostX / owner_.scale_, 0, std::max(width_ - 1, 0));
        const int y = std::clamp(hostY / owner_.scale_, 0, std::max(height_ - 1, 0));
        auto delivery = [this, action, x, y] { owner_.port_.stylus(action, x, y); };
        if (action == user::StylusAction::Move) {
            input_.PostMove(std::move(delivery));
        } else {
            input_.Post(std::move(delivery));
        }
    }

    void Present(const Framebuffer& picture) {
        if (picture.Width() != width_ || picture.Height() != height_ || texture_ == nullptr) {
            Resize(picture.Width(), picture.Height());
        }
        if (texture_ == nullptr) {
            return;
        }
        SDL_UpdateTexture(texture_, nullptr, picture.Pixels().data(),
                          picture.Width() * static_cast<int>(sizeof(Color)));
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        ++owner_.presented_;
    }

    // The screen turned (portrait and landscape) or the window is new.
    void Resize(int width, int height) {
        width_ = width;
        height_ = height;
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        SDL_SetWindowSize(window_, width * owner_.scale_, height * owner_.scale_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
        int windowWidth = 0;
        int windowHeight = 0;
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        owner_.windowWidth_ = windowWidth;
        owner_.windowHeight_ = windowHeight;
    }

    SdlScreen& owner_;
    const uint32_t redrawEvent_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    InputForwarder input_; // destroyed first: no delivery runs once the window is gone
};

SdlScreen::SdlScreen(ScreenPort port, int scale) : port_(std::move(port)), scale_(scale) {}

std::unique_ptr<SdlScreen> SdlScreen::Open(ScreenPort port, int scale, std::string& error) {
    std::unique_ptr<SdlScreen> screen(new SdlScreen(std::move(port), scale < 1 ? 1 : scale));
    std::promise<std::string> opened;
    std::future<std::string> outcome = opened.get_future();
    screen->events_ = std::thread([raw = screen.get(), opened = std::move(opened)]() mutable {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // sharp pixels when scaled
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // the device handles its own end
        // Straight to the window system's own picture, without OpenGL in between.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The click that focuses the window is a tap as well: the stylus has no hover.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        WatchXErrors();
        std::string failure;
        if (!InitVideo(failure)) {
            opened.set_value(failure);
            return;
        }
        const uint32_t redrawEvent = SDL_RegisterEvents(1);
        {
            EventLoop loop(*raw, redrawEvent);
            if (!loop.Open(failure)) {
                opened.set_value(failure);
            } else {
                raw->watcher_ = std::thread([raw, redrawEvent] {
                    uint64_t seen = raw->port_.generation();
                    while (!raw->stopping_) {
                        const uint64_t now = raw->port_.waitForChange(seen, ChangeWaitMs);
                        if (now != seen) {
                            seen = now;
                            SDL_Event redraw{};
                            redraw.type = redrawEvent;
                            SDL_PushEvent(&redraw);
                        }
                    }
                });
                opened.set_value("");
                loop.Run();
                raw->watcher_.join();
            }
        }
        if (!XConnectionLost()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        }
    });
    error = outcome.get();
    if (!error.empty()) {
        screen->stopping_ = true;
        screen->events_.join();
        return nullptr;
    }
    return screen;
}

SdlScreen::~SdlScreen() {
    stopping_ = true;
    if (events_.get_id() == std::this_thread::get_id()) {
        // The event thread itself is ending the process (exit() from a library it called):
        // it never comes back to the loop, so it is left to the process's end.
        if (watcher_.joinable()) {
            watcher_.join();
        }
        events_.detach();
        return;
    }
    if (events_.joinable()) {
        events_.join();
    }
}

} // namespace platform::display
