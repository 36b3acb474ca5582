// The range check of AUMI.DAT: each region's values at their byte positions,
// nothing read beyond the end of a short file, and every allowed value kept.
#include "store/check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace aumi::store {
namespace {

std::vector<std::string> described(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(describe(p));
    return out;
}

TEST(FileProblems, EachRegionAtItsBytePosition) {
    struct Case {
        const char* name;
        std::function<void(Views&)> damage;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"fresh file", [](Views&) {}, {}},
        {"every value a fresh or saved file may hold",
         [](Views& v) {
             v.setSettingsField(kRunGuard, -1);
             v.setSettingsField(kAbortCounter, 12);
             v.setRecord(80, {0, 99, 12, 31, 1, 23, 8, 0, 7});
             v.setCell(1490, 3);
             v.setCell(1520, 40);
             v.setCell(1604, 16777216);
         },
         {}},
        {"an empty slot's other fields are not read",
         [](Views& v) {
             v.setRecord(66, {-1, NAN, -5, 99, 7, 99, 99, 99, -3});
         },
         {}},
        {"bottom five, frequency, last five and totals",
         [](Views& v) {
             v.setRecord(50, {21, 92, 1, 1, 0, 15, 7, 1, 1});
             v.setCell(1050, 0.5f);
             v.setCell(1511, 31);
             v.setCell(1603, -1);
         },
         {"byte 1765: the score in the bottom five of 20 trials, place 5 is 21 (-1 or 0 to 20)",
          "byte 4197: the count of 20 trials PK runs scoring 0 is 0.5 (0 or more)",
          "byte 6041: score 1 of the last five of 30 trials is 31 (-1 or 0 to 30)",
          "byte 6409: the PK hit total is -1 (0 or more)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage img(freshFile());
        Views v(img);
        c.damage(v);
        EXPECT_EQ(described(fileProblems(img, img.bytes().size())), c.want);
    }
    // The fields of a filled record, each at its offset.
    MemoryImage img(freshFile());
    Views(img).setRecord(51, {30, 100, 13, 0, 2, 24, 9, 0.5f, 0});
    const auto problems = fileProblems(img, img.bytes().size());
    std::vector<uint64_t> positions;
    for (const auto& p : problems) positions.push_back(p.position);
    EXPECT_EQ(positions, (std::vector<uint64_t>{1805, 1809, 1813, 1817, 1821, 1825, 1829, 1833}));
}

TEST(FileProblems, AShortFileIsReadOnlyToItsEnd) {
    auto bytes = freshFile();
    bytes.resize(1270);  // ends inside the first score record's fields
    MemoryImage img(bytes);
    Views(img).setSettingsField(kMode, 3);
    EXPECT_EQ(described(fileProblems(img, bytes.size())),
              (std::vector<std::string>{"the file is 1270 bytes long; it must hold 8165",
                                        "byte 14: the mode is 3 (0 or 1)"}));
    EXPECT_EQ(described(startupProblems(img, 17)),
              (std::vector<std::string>{"the file is 17 bytes long; it must hold 8165",
                                        "byte 14: the mode is 3 (0 or 1)"}));
    EXPECT_EQ(described(startupProblems(img, 16)),
              (std::vector<std::string>{"the file is 16 bytes long; it must hold 8165"}));
}

}  // namespace
}  // namespace aumi::store
