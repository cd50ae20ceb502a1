#include "boot/end_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "kernel/shutdown.h"
#include "user/close_request.h"

namespace platform::boot {
namespace {

// While a close request waits for the program's first window.
constexpr int WindowRetryMs = 50;

class SignalWatch {
public:
    bool Start() {
        sigset_t endSignals;
        if (!TakenSignals(endSignals)) {
            return true; // every one of them ignored: nothing to watch
        }
        if (pthread_sigmask(SIG_BLOCK, &endSignals, nullptr) != 0) {
            return false;
        }
        signals_ = signalfd(-1, &endSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (signals_ < 0 || stop_ < 0) {
            // The signals keep their default action: better an end without order than none.
            pthread_sigmask(SIG_UNBLOCK, &endSignals, nullptr);
            return false;
        }
        thread_ = std::thread([this] { Watch(); });
        return true;
    }

    void Stop() {
        if (!thread_.joinable()) {
            return;
        }
        const uint64_t one = 1;
        if (write(stop_, &one, sizeof one) < 0) {
            perror("forkline: cannot end the signal watch");
        }
        thread_.join();
        close(signals_);
        close(stop_);
    }

private:
    // The end signals this program takes over: those it was not started to ignore (nohup
    // ignores SIGHUP, a shell SIGINT for a background job), which stay ignored. False when
    // there are none.
    static bool TakenSignals(sigset_t& taken) {
        sigemptyset(&taken);
        bool any = false;
        for (int number : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction disposition {};
            if (sigaction(number, nullptr, &disposition) == 0 &&
                disposition.sa_handler == SIG_IGN) {
                continue;
            }
            sigaddset(&taken, number);
            any = true;
        }
        return any;
    }

    void Watch() {
        bool closePending = false;
        for (;;) {
            pollfd entries[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
            // Sleeps without limit while idle; with a request pending it wakes every 50 ms to try
            // again.
            const int ready = poll(entries, 2, closePending ? WindowRetryMs : -1);
            if (ready < 0 && errno != EINTR) {
                return;
            }
            // Checked before the signals, so a stop wins when both are ready.
            if ((entries[1].revents & POLLIN) != 0) {
                return;
            }
            if ((entries[0].revents & POLLIN) != 0 && TakeSignals()) {
                closePending = true;
            }
            // The request stays pending until the call returns more than 0. Signals that arrive
            // meanwhile merge into it; a later one starts a new request.
            if (closePending && user::RequestProgramClose() > 0) {
                closePending = false;
            }
        }
    }

    // Reads every signal that is waiting; true when there was one.
    bool TakeSignals() {
        bool taken = false;
        signalfd_siginfo info{};
        // Reads until the non-blocking descriptor is empty; anything left would make the next poll
        // return at once.
        while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            taken = true;
        }
        return taken;
    }

    int signals_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

} // namespace

void EndProgramOnSignals() {
    // Never deleted, so it outlives the destruction of static objects at exit.
    static SignalWatch* const watch = new SignalWatch; // used from the at-exit shutdown too
    if (watch->Start()) {
        // Registered only after a successful start, because Stop joins the thread.
        kernel::AtShutdown(kernel::ShutdownStage::Windows, [] { watch->Stop(); });
    } else {
        perror("forkline: cannot watch for SIGTERM, SIGINT and SIGHUP");
    }
}

} // namespace platform::boot
