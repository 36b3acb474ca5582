// libFuzzer target: arbitrary bytes as AUMI.TXT through the guide viewer, on
// the headless platform. Each document is paged through to its end, then
// back to its start with Home, to its end with End and a page up.
// Where the viewer waits for a key, every shown cell of the page must hold
// the file's byte at that place as it is (a control code as its glyph), or a
// blank where a shorter file ends. A crash, a hang, an exception or a
// sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/headless/headless.h"
#include "info/guide.h"
#include "info/guide_format.h"
#include "platform/key.h"
#include "store/app.h"

using namespace aumi;
namespace gf = aumi::guide_format;
namespace key = aumi::platform::keys;

namespace {

// Where the viewer draws a page: its first row and a line's first column.
constexpr int kFirstRow = 4;
constexpr int kFirstColumn = 7;

struct Step {
    int top;                // the first line on show before the key
    platform::Key keyNext;  // the key then pressed
};

// The keys that walk through a document, and the page each shows.
std::vector<Step> walk(const gf::Document& doc) {
    const int lastTop = doc.last - (gf::kPageLines - 1);
    std::vector<Step> steps;
    for (int top = doc.first; top < lastTop; top += gf::kPageLines)
        steps.push_back({top, key::kPgDn});
    steps.push_back({lastTop, key::kPgDn});  // past the end: nothing moves
    steps.push_back({lastTop, key::kHome});
    steps.push_back({doc.first, key::kPgUp});  // before the start: nothing moves
    steps.push_back({doc.first, key::kEnd});
    steps.push_back({lastTop, key::kPgUp});
    steps.push_back({lastTop - gf::kPageLines, key::kEsc});
    return steps;
}

bool pageShown(const platform::Screen& s, const std::vector<uint8_t>& file, const gf::Document& doc,
               int top) {
    for (int k = 0; k < gf::kPageLines && top + k <= doc.last; ++k) {
        const size_t lineStart = static_cast<size_t>(top + k - 1) * gf::kLineBytes;
        for (int i = 0; i < gf::kShownChars; ++i) {
            const size_t at = lineStart + gf::kHiddenChars + static_cast<size_t>(i);
            const uint8_t want = at < file.size() ? file[at] : ' ';
            if (s.at(kFirstRow + k, kFirstColumn + i).ch != want) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    for (const info::GuideDocument which :
         {info::GuideDocument::kUserGuide, info::GuideDocument::kPsiReference}) {
        const gf::Document& doc =
            which == info::GuideDocument::kUserGuide ? gf::kUserGuide : gf::kPsiReference;
        platform::HeadlessPlatform pf;
        pf.files[info::kGuideFileName] = file;
        pf.beginFullScreen();
        App app(pf);
        const std::vector<Step> steps = walk(doc);
        size_t next = 0;
        pf.onIdle = [&](platform::HeadlessPlatform& p) {
            if (p.keysPending()) return;
            if (next >= steps.size()) __builtin_trap();  // Esc did not end the viewer
            if (!pageShown(p.screen(), file, doc, steps[next].top)) __builtin_trap();
            p.type(steps[next].keyNext);
            ++next;
        };
        info::showGuideDocument(app, which);
        if (next != steps.size()) __builtin_trap();  // ended before Esc
    }
    return 0;
}
