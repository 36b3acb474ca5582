#include "backends/sound/tone.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace aumi::platform {

namespace {

// Band-limiting correction for a step at phase 0 (PolyBLEP): rounds the
// square wave's edges over one sample on each side so that high tones do not
// fold back into audible aliases.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

ToneRenderer::ToneRenderer(int sampleRate)
    : rate_(sampleRate > 0 ? sampleRate : 48000), samplesPerTick_(rate_ / kTicksPerSecond) {}

void ToneRenderer::queue(double hz, double ticks) {
    if (!(ticks > 0.0)) return;  // also rejects NaN
    ticks = std::min(ticks, kMaxTicks);
    if (!(hz >= 0.0) || hz >= rate_ / 2.0) hz = 0.0;

    if (tones_.empty()) {
        // A new series: it starts now, and its boundaries count from here.
        burstStart_ = pos_;
        burstTicks_ = 0.0;
    }
    int64_t start = burstStart_ + std::llround(burstTicks_ * samplesPerTick_);
    burstTicks_ += ticks;
    int64_t end = burstStart_ + std::llround(burstTicks_ * samplesPerTick_);
    if (end > start) tones_.push_back({hz, start, end});
}

float ToneRenderer::sample(const Span& s, int64_t at) {
    if (at == s.start) phase_ = 0.0;
    if (s.hz <= 0.0) return 0.0f;

    double dt = s.hz / rate_;
    double v = phase_ < 0.5 ? 1.0 : -1.0;
    // No correction at the very start: the wave begins there, it has no edge.
    if (at != s.start) v += polyBlep(phase_, dt);
    v -= polyBlep(std::fmod(phase_ + 0.5, 1.0), dt);
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;

    double ramp = std::min(kRampSeconds * rate_, (s.end - s.start) / 4.0);
    double fromEdge = static_cast<double>(std::min(at - s.start, s.end - 1 - at)) + 0.5;
    double env = ramp > 0.0 ? std::min(1.0, fromEdge / ramp) : 1.0;
    return static_cast<float>(kLevel * env * v);
}

void ToneRenderer::render(float* out, size_t n) {
    for (size_t i = 0; i < n; ++i, ++pos_) {
        while (!tones_.empty() && tones_.front().end <= pos_) tones_.pop_front();
        if (!tones_.empty() && tones_.front().start <= pos_)
            out[i] = sample(tones_.front(), pos_);
        else
            out[i] = 0.0f;
    }
    while (!tones_.empty() && tones_.front().end <= pos_) tones_.pop_front();
}

}  // namespace aumi::platform
