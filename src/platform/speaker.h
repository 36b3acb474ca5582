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
};

// bell rings the terminal bell once; it is used when sound falls back to it.
std::unique_ptr<Speaker> makeSpeaker(const char* setting, std::function<void()> bell);

// The bell in place of tones: rings once per sound, where a sound is the run
// of tones queued while the ones before are still (notionally) playing, so the
// three tones of the hit sound ring once. A sound of rests only is silent.
class BellSpeaker : public Speaker {
  public:
    // now gives seconds on a steady clock; the default is the real one.
    explicit BellSpeaker(std::function<void()> bell, std::function<double()> now = {});
    void tone(double hz, double ticks) override;

  private:
    std::function<void()> bell_;
    std::function<double()> now_;
    double end_ = 0.0;  // when the queued tones would have ended
    bool rung_ = false;
    bool started_ = false;
};

}  // namespace aumi::platform
