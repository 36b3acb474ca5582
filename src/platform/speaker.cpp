#include "platform/speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/tone.h"

namespace aumi::platform {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

void discardLog(void*, int, SDL_LogPriority, const char*) {}

class SilentSpeaker : public Speaker {
  public:
    void tone(double, double) override {}
};

// Tones through SDL's audio subsystem: the device pulls samples from the
// renderer on SDL's audio thread; tone() only adds to the queue.
class SdlSpeaker : public Speaker {
  public:
    // nullptr when the audio subsystem or no device can be opened.
    static std::unique_ptr<Speaker> open() {
        SDL_LogSetOutputFunction(discardLog, nullptr);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_APP_NAME, "AUMI");
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "AUMI");

        StderrSilenced quiet;
        std::unique_ptr<SdlSpeaker> sp(new SdlSpeaker);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
        sp->initialised_ = true;

        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &SdlSpeaker::fill;
        want.userdata = sp.get();
        // SDL converts format and channels for the device; the renderer
        // follows the device's rate so nothing is resampled.
        sp->device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (sp->device_ == 0) return nullptr;
        sp->renderer_ = std::make_unique<ToneRenderer>(have.freq);
        SDL_PauseAudioDevice(sp->device_, 0);
        return sp;
    }

    ~SdlSpeaker() override {
        StderrSilenced quiet;
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (initialised_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
        }
    }

    void tone(double hz, double ticks) override {
        std::lock_guard<std::mutex> lock(mutex_);
        renderer_->queue(hz, ticks);
    }

  private:
    SdlSpeaker() = default;

    static void fill(void* self, Uint8* stream, int len) {
        auto* sp = static_cast<SdlSpeaker*>(self);
        std::lock_guard<std::mutex> lock(sp->mutex_);
        auto* out = reinterpret_cast<float*>(stream);
        size_t n = static_cast<size_t>(len) / sizeof(float);
        if (sp->renderer_)
            sp->renderer_->render(out, n);
        else
            std::fill(out, out + n, 0.0f);
    }

    std::mutex mutex_;
    std::unique_ptr<ToneRenderer> renderer_;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
};

}  // namespace

BellSpeaker::BellSpeaker(std::function<void()> bell, std::function<double()> now)
    : bell_(std::move(bell)), now_(now ? std::move(now) : steadySeconds) {}

void BellSpeaker::tone(double hz, double ticks) {
    if (!(ticks > 0.0)) return;
    double t = now_();
    if (!started_ || t >= end_) {
        // The tones before have ended: this one begins a new sound.
        started_ = true;
        end_ = t;
        rung_ = false;
    }
    end_ += std::min(ticks, ToneRenderer::kMaxTicks) / kTicksPerSecond;
    if (hz > 0.0 && !rung_) {
        rung_ = true;
        if (bell_) bell_();
    }
}

std::unique_ptr<Speaker> makeSpeaker(const char* setting, std::function<void()> bell) {
    std::string s = setting ? setting : "";
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
            s.end());
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    if (s == "off") return std::make_unique<SilentSpeaker>();
    if (s == "bell") return std::make_unique<BellSpeaker>(std::move(bell));
    // auto (or anything else): over SSH the sound would play on the far
    // machine, so the bell stands in; "on" insists on the audio device.
    bool remote = envSet("SSH_CONNECTION") || envSet("SSH_TTY");
    if (s == "on" || !remote) {
        if (auto sp = SdlSpeaker::open()) return sp;
    }
    return std::make_unique<BellSpeaker>(std::move(bell));
}

}  // namespace aumi::platform
