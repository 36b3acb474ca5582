// The chance statistics the mail-in report prints, in single precision:
// per trials count the runs, mean, z of the mean, variance and chi-square
// of the variance; the z of hit totals; the chi-square of the generator
// tests. The report computes them from AUMI.DAT, the evaluator's tool again
// from the printed frequencies, so both use these routines.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace aumi::format {

// The five numbers of one trials count.
struct TrialStats {
    float n = 0;   // runs (RT)
    float mx = 0;  // mean score
    float zs = 0;  // z-score of the mean against t/4
    float v = 0;   // unbiased sample variance
    float cs = 0;  // chi-square of the variance against 0.1875 t
};

// Statistics of a frequency table: freq[s] runs scored s, s = 0 to trials.
inline TrialStats chanceStats(std::span<const float> freq, int trials) {
    float n = 0;
    float sx = 0;
    float sxx = 0;
    for (int s = 0; s <= trials && static_cast<size_t>(s) < freq.size(); ++s) {
        float f = freq[static_cast<size_t>(s)];
        auto score = static_cast<float>(s);
        n += f;
        sx += score * f;
        sxx += score * score * f;
    }
    // Chance: hit probability 1/4, so a run's hits have mean t/4 and
    // variance 0.1875 t.
    float sigma = std::sqrt(static_cast<float>(trials) * 0.1875f);
    float expected = static_cast<float>(trials) / 4.0f;
    TrialStats st;
    st.n = n;
    if (n > 0) {
        st.mx = sx / n;
        st.zs = (st.mx - expected) * std::sqrt(n) / sigma;
    }
    if (n > 1) {
        st.v = (n * sxx - sx * sx) / ((n - 1) * n);
        st.cs = st.v * (n - 1) / (sigma * sigma);
    }
    return st;
}

// The z-score of h hits in t trials against chance (p = 1/4, variance
// 0.1875 per trial); 0 without trials.
inline float totalsZ(float h, float t) {
    if (!(t > 0)) return 0;
    return (h - 0.25f * t) / std::sqrt(0.1875f * t);
}

// Pearson's chi-square of generator counts against 50 expected per value.
template <size_t K>
float uniformChi(const std::array<float, K>& counts) {
    float chi = 0;
    for (float c : counts) chi += (c - 50) * (c - 50) / 50;
    return chi;
}

}  // namespace aumi::format
