// Builders for AUMI.DAT images used by the review tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/datafile.h"

namespace aumi::testing {

// A fresh file that test code fills through its views.
struct DatImage {
    DatImage() = default;
    DatImage(const DatImage&) = delete;
    DatImage& operator=(const DatImage&) = delete;

    store::MemoryImage img{store::freshFile()};
    store::Views v{img};

    // A saved run in slot j of the top-ten list for the given trials count.
    DatImage& run(int trials, int slot, float score, float mode, float runNumber, float year = 92,
                  float month = 2, float day = 3, float outside = 3, float target = 1,
                  float sound = 1) {
        v.setRecord(
            store::listBase(trials) + slot,
            store::ScoreRecord{score, year, month, day, mode, outside, target, sound, runNumber});
        return *this;
    }
    // Frequency of a score for a trials count and mode.
    DatImage& freq(int trials, float mode, int score, float count) {
        v.setCell(store::frequencyBase(trials, mode) + score, count);
        return *this;
    }
    DatImage& cell(int n, float value) {
        v.setCell(n, value);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return img.bytes(); }
};

}  // namespace aumi::testing
