#include "backends/sound/speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/sound/tone.h"
#include "platform/dynlib.h"
#include "platform/platform.h"

namespace aumi::platform {

namespace {

using Clock = std::chrono::steady_clock;

double steadySeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Sends whatever is written to fd 2 to /dev/null while it lives: the audio
// libraries below SDL report on stderr, which is the user's terminal.
class StderrSilenced {
  public:
    StderrSilenced() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

  private:
    int saved_ = -1;
};

class SilentSpeaker : public Speaker {
  public:
    void tone(double, double) override {}
};

// --- SDL, loaded at first use -----------------------------------------------

// The SDL functions the speaker uses, typed by SDL's header.
#define AUMI_SDL_FUNCTIONS(X)   \
    X(SDL_CloseAudioDevice)     \
    X(SDL_InitSubSystem)        \
    X(SDL_LogSetOutputFunction) \
    X(SDL_OpenAudioDevice)      \
    X(SDL_PauseAudioDevice)     \
    X(SDL_Quit)                 \
    X(SDL_QuitSubSystem)        \
    X(SDL_SetHint)              \
    X(SDL_WasInit)

struct SdlApi {
#define AUMI_SDL_MEMBER(f) decltype(&::f) f = nullptr;
    AUMI_SDL_FUNCTIONS(AUMI_SDL_MEMBER)
#undef AUMI_SDL_MEMBER
};

void discardLog(void*, int, SDL_LogPriority, const char*) {}

// SDL, loaded and resolved once; nullptr when it is not installed.
const SdlApi* sdlApi() {
    static const SdlApi* api = []() -> const SdlApi* {
        void* lib = loadLibrary("libSDL2-2.0.so.0");
        if (lib == nullptr) return nullptr;
        static SdlApi table;
        bool ok = true;
#define AUMI_SDL_RESOLVE(f) ok = resolve(lib, #f, table.f) && ok;
        AUMI_SDL_FUNCTIONS(AUMI_SDL_RESOLVE)
#undef AUMI_SDL_RESOLVE
        return ok ? &table : nullptr;
    }();
    return api;
}

}  // namespace

// --- The bell ---------------------------------------------------------------

BellSpeaker::BellSpeaker(std::function<void()> bell, std::function<double()> now)
    : bell_(std::move(bell)), now_(now ? std::move(now) : steadySeconds) {}

void BellSpeaker::tone(double hz, double ticks) {
    if (!(ticks > 0.0)) return;
    double t = now_();
    bool sounds = hz > 0.0;
    // Not queued together with the tone before, or a sounding tone right
    // after a sounding one (the tones of one sound are parted by rests):
    // a new sound.
    if (!started_ || t - last_ > kSoundGap || (sounds && lastSounded_)) {
        started_ = true;
        rung_ = false;
    }
    last_ = t;
    lastSounded_ = sounds;
    if (sounds && !rung_) {
        rung_ = true;
        if (bell_) bell_();
    }
}

// --- The audio device -----------------------------------------------------------
//
// Three threads meet here. The caller's thread only queues tones. The device
// thread (ours) makes every SDL call: it loads SDL and tries its audio system
// once, starts that system and opens the device when tones wait, and closes
// both after the silence. SDL's audio thread pulls samples from the renderer
// while the device is open. One mutex guards everything they share.
//
// SDL's audio system is up only while the device is open: it keeps threads
// of its own (ALSA's watches for new devices ten times a second) for as long
// as it runs, device or none.

struct AudioSpeaker::Impl {
    static constexpr auto kStartAfter = std::chrono::milliseconds(200);

    explicit Impl(std::function<void()> bell, double closeAfter)
        : bell(std::move(bell)), closeAfter(closeAfter) {}

    BellSpeaker bell;
    const double closeAfter;
    const SdlApi* sdl = nullptr;

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    bool started = false;   // the device thread runs
    bool hurry = false;     // a tone waits for SDL's audio to start
    bool initDone = false;  // it has tried to start SDL's audio
    bool available = false;
    bool stopping = false;

    SDL_AudioDeviceID device = 0;  // 0 while closed
    bool open = false;             // the renderer feeds the device
    std::unique_ptr<ToneRenderer> renderer;
    std::vector<std::pair<double, double>> pending;  // tones while closed
    Clock::time_point requestedAt{};                 // the first pending tone
    bool measureStart = false;
    double startDelay = -1;
    bool idle = true;  // the renderer has played every tone
    Clock::time_point idleSince{};
    int opens = 0;

    void start() {
        // Called with the mutex held.
        if (started) return;
        started = true;
        // The thread and the audio thread SDL starts from it take no signals:
        // they stay with the main thread, whose handlers expect them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        thread = std::thread([this] { run(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // Loads SDL and starts its audio system once, to learn whether there is
    // one (the bell stands in where not); it stops again at once. The first
    // start also reads the audio libraries' configuration, which makes the
    // next ones quick.
    bool tryAudio() {
        sdl = sdlApi();
        if (sdl == nullptr) return false;
        sdl->SDL_LogSetOutputFunction(discardLog, nullptr);
        sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl->SDL_SetHint(SDL_HINT_APP_NAME, "AUMI");
        sdl->SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "AUMI");
        if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }

    // Starts SDL's audio system and opens the device for the pending tones;
    // false when either cannot.
    bool openDevice(std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        {
            StderrSilenced quiet;
            if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                lock.lock();
                return false;
            }
        }
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        // 512 samples (10.7 ms at 48 kHz): SDL may write one buffer of
        // silence before the device is unpaused, which delays the first tone.
        want.samples = 512;
        want.callback = &Impl::fill;
        want.userdata = this;
        SDL_AudioDeviceID dev = 0;
        {
            StderrSilenced quiet;
            // SDL converts format and channels for the device; the renderer
            // follows the device's rate so nothing is resampled.
            dev = sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (dev == 0) {
            StderrSilenced quiet;
            sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        lock.lock();
        if (dev == 0) return false;
        device = dev;
        // The renderer is idle whenever the device is closed, so a new one
        // at the device's rate loses nothing.
        if (!renderer || renderer->sampleRate() != have.freq)
            renderer = std::make_unique<ToneRenderer>(have.freq);
        for (auto [hz, ticks] : pending) renderer->queue(hz, ticks);
        pending.clear();
        idle = renderer->idle();
        idleSince = Clock::now();
        measureStart = true;
        open = true;
        ++opens;
        lock.unlock();
        sdl->SDL_PauseAudioDevice(dev, 0);
        lock.lock();
        return true;
    }

    void closeDevice(std::unique_lock<std::mutex>& lock) {
        open = false;  // the audio thread renders no more from here
        SDL_AudioDeviceID dev = device;
        lock.unlock();
        {
            StderrSilenced quiet;
            sdl->SDL_CloseAudioDevice(dev);
            sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        lock.lock();
        device = 0;
    }

    void run() {
        {
            // Loading SDL takes the processor and the loader for a while:
            // let the start-up finish its pictures first, unless a tone
            // wants the audio now.
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, kStartAfter, [&] { return stopping || hurry; });
            if (stopping) return;
        }
        bool ok;
        {
            StderrSilenced quiet;
            ok = tryAudio();
            // Whatever SDL set up before it failed (its hints) goes too.
            if (!ok && sdl != nullptr && sdl->SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
                sdl->SDL_Quit();
        }
        std::unique_lock<std::mutex> lock(mutex);
        available = ok;
        initDone = true;
        cv.notify_all();
        if (!ok) return;
        while (!stopping) {
            if (!open && !pending.empty()) {
                if (!openDevice(lock)) {
                    // The device has gone: the bell from now on.
                    available = false;
                    pending.clear();
                    break;
                }
            } else if (open && idle) {
                auto closeAt = idleSince + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(closeAfter));
                if (Clock::now() >= closeAt)
                    closeDevice(lock);
                else
                    cv.wait_until(lock, closeAt);
            } else {
                // Playing (the audio thread says when it runs out) or closed
                // with nothing to play: sleep until something changes.
                cv.wait(lock);
            }
        }
        if (open) closeDevice(lock);
        lock.unlock();
        StderrSilenced quiet;
        if (sdl->SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl->SDL_Quit();
    }

    // SDL's audio thread: the next samples.
    static void fill(void* self, Uint8* stream, int len) {
        auto* im = static_cast<Impl*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        size_t n = static_cast<size_t>(len) / sizeof(float);
        std::lock_guard<std::mutex> lock(im->mutex);
        if (!im->open || !im->renderer) {
            std::fill(out, out + n, 0.0f);
            return;
        }
        if (im->measureStart) {
            im->measureStart = false;
            im->startDelay = std::chrono::duration<double>(Clock::now() - im->requestedAt).count();
        }
        im->renderer->render(out, n);
        if (!im->idle && im->renderer->idle()) {
            im->idle = true;
            im->idleSince = Clock::now();
            im->cv.notify_all();
        }
    }
};

AudioSpeaker::AudioSpeaker(std::function<void()> bell, double closeAfter)
    : impl_(std::make_unique<Impl>(std::move(bell), closeAfter)) {}

AudioSpeaker::~AudioSpeaker() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void AudioSpeaker::prepare() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->start();
}

void AudioSpeaker::tone(double hz, double ticks) {
    if (!(ticks > 0.0)) return;
    Impl& im = *impl_;
    std::unique_lock<std::mutex> lock(im.mutex);
    im.start();
    // Normally SDL's audio has long started when the first tone comes; if
    // not, this tone waits for it, so that it knows whether to ring the bell.
    if (!im.initDone) {
        im.hurry = true;
        im.cv.notify_all();
        im.cv.wait(lock, [&] { return im.initDone; });
    }
    if (!im.available) {
        lock.unlock();
        im.bell.tone(hz, ticks);
        return;
    }
    if (im.open) {
        im.renderer->queue(hz, ticks);
        im.idle = im.renderer->idle();
        return;
    }
    if (im.pending.empty()) im.requestedAt = Clock::now();
    im.pending.emplace_back(hz, ticks);
    im.cv.notify_all();
}

AudioSpeaker::Status AudioSpeaker::status() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Status s;
    s.tried = impl_->initDone;
    s.ready = impl_->initDone && impl_->available;
    s.deviceOpen = impl_->device != 0;
    s.opens = impl_->opens;
    s.startDelay = impl_->startDelay;
    return s;
}

// --- The choice -------------------------------------------------------------

std::unique_ptr<Speaker> makeSpeaker(const char* setting, std::function<void()> bell) {
    std::string s = setting ? setting : "";
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
            s.end());
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    if (s == "off") return std::make_unique<SilentSpeaker>();
    if (s == "bell") return std::make_unique<BellSpeaker>(std::move(bell));
    // auto (or anything else): over SSH the sound would play on the far
    // machine, so the bell stands in; "on" insists on the audio device,
    // which itself falls back to the bell when there is none.
    bool remote = envSet("SSH_CONNECTION") || envSet("SSH_TTY");
    if (s == "on" || !remote) return std::make_unique<AudioSpeaker>(std::move(bell));
    return std::make_unique<BellSpeaker>(std::move(bell));
}

}  // namespace aumi::platform
