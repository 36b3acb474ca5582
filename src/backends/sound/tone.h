// Square-wave tones like the PC speaker's, rendered into float samples.
// Tones are queued one after another; each starts when the one before has
// ended. Boundaries come from the ticks added up since the queue last ran
// empty, so a long series of tones never drifts from the clock however the
// tick length falls between samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace aumi::platform {

class ToneRenderer {
  public:
    // Peak amplitude of a sounding tone (full scale is 1).
    static constexpr float kLevel = 0.25f;
    // Length of the fade in and out of every tone, against clicks.
    static constexpr double kRampSeconds = 0.001;
    // Longest tone taken, in ticks (the PC's limit); longer ones are cut.
    static constexpr double kMaxTicks = 65535.0;

    explicit ToneRenderer(int sampleRate);

    // Queues a tone of hz (0 a rest) for a length in clock ticks. A tone
    // queued while the queue is empty starts with the next rendered sample.
    // A length that is not a positive number queues nothing; a frequency
    // that is negative, not a number or too high to render plays as a rest.
    void queue(double hz, double ticks);

    // Writes the next n mono samples, silence where no tone sounds.
    void render(float* out, size_t n);

    // True when every queued tone has been rendered to its end.
    bool idle() const { return tones_.empty(); }
    int sampleRate() const { return rate_; }

  private:
    struct Span {
        double hz;
        int64_t start;  // first sample
        int64_t end;    // one past the last sample
    };

    float sample(const Span& s, int64_t at);

    int rate_;
    double samplesPerTick_;
    int64_t pos_ = 0;          // samples rendered so far
    int64_t burstStart_ = 0;   // sample where the current series began
    double burstTicks_ = 0.0;  // ticks queued in that series
    double phase_ = 0.0;       // position in the current period, [0, 1)
    std::deque<Span> tones_;
};

}  // namespace aumi::platform
