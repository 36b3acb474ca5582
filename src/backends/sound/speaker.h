// The PC speaker on Linux: a queue of square-wave tones played through SDL2
// audio, or the terminal bell where no audio device opens. AUMI_SOUND chooses:
// auto (default), on, bell, off.
#pragma once

#include <functional>
#include <memory>

namespace aumi::platform {

class Speaker {
  public:
    virtual ~Speaker() = default;
    // Queues a tone (0 Hz a rest) of a length in clock ticks; returns at once.
    virtual void tone(double hz, double ticks) = 0;
    // Called once the first picture is on the screen: work that can be done
    // ahead of the first tone starts then, in the background, so that it
    // delays neither the start nor the first tone.
    virtual void prepare() {}
};

// bell rings the terminal bell once; it is used when sound falls back to it.
std::unique_ptr<Speaker> makeSpeaker(const char* setting, std::function<void()> bell);

// The bell in place of tones: rings once per sound. A sound is the run of
// tones queued together, each within kSoundGap seconds of the one before (the
// program queues all tones of a sound in one go), whose sounding tones are
// parted by rests; a sounding tone right after a sounding one begins the next
// sound. So the three tones of the hit sound ring once, and every hit or miss
// sound rings, however soon after the one before, typed-ahead guesses
// included. A sound of rests only is silent.
class BellSpeaker : public Speaker {
  public:
    static constexpr double kSoundGap = 0.02;
    // now gives seconds on a steady clock; the default is the real one.
    explicit BellSpeaker(std::function<void()> bell, std::function<double()> now = {});
    void tone(double hz, double ticks) override;

  private:
    std::function<void()> bell_;
    std::function<double()> now_;
    double last_ = 0.0;         // when the last tone was queued
    bool lastSounded_ = false;  // it was not a rest
    bool rung_ = false;         // the current sound has rung
    bool started_ = false;
};

// Tones through the audio device. Nothing of SDL is loaded until prepare() or
// the first tone: then a thread of its own loads SDL and tries its audio
// system (0.2 s after prepare(), so that the start-up's first pictures do not
// share the processor with it; at once for a tone). SDL's audio system and
// the device are started for a sound and stopped again after `closeAfter`
// seconds of silence, so that no thread but the speaker's own, asleep, stays
// while all is quiet; the next tone starts them again. Where SDL or a device
// is missing, the tones ring the bell instead.
class AudioSpeaker : public Speaker {
  public:
    explicit AudioSpeaker(std::function<void()> bell, double closeAfter = 1.0);
    ~AudioSpeaker() override;
    AudioSpeaker(const AudioSpeaker&) = delete;
    AudioSpeaker& operator=(const AudioSpeaker&) = delete;

    void tone(double hz, double ticks) override;
    void prepare() override;

    // What the device does, for tests and the benchmark.
    struct Status {
        bool tried = false;  // SDL's audio system was tried
        bool ready = false;  // it started (false: the bell)
        bool deviceOpen = false;
        int opens = 0;           // times the device was opened
        double startDelay = -1;  // seconds from the request of the last tone
                                 // that found the device closed to the first
                                 // samples rendered for it; -1 before one
    };
    Status status() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace aumi::platform
