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

}  // namespace aumi::platform
