// frame_bench: the bytes a small change on screen costs, aumi beside nano
// and whiptail, each in an 80x25 pseudo-terminal of the end-to-end harness
// (TERM=xterm-256color). Prints its figures; it judges nothing.
//
//   frame_bench [--keys N] [--program PATH]
//
// A one-cell change: aumi's Trials menu F1/F2 (one digit of the status
// line), a character typed at the end of a line in nano, one typed into
// whiptail's input box. A highlight move: Up/Down in aumi's Trials menu (two
// items of 16 cells change colour), Down/Up in whiptail's menu. Each key's
// bytes are counted once the program has been quiet for 150 ms.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::Millis;
using e2e::Terminal;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Figures {
    std::vector<double> bytes;
    std::string note;  // why there are none
};

// Sends the keys in turn, counting each one's bytes.
void countKeys(Terminal& t, const std::vector<std::string>& keys, Figures& out) {
    for (const auto& k : keys) {
        t.waitQuiet(Millis{150}, Millis{3000});
        auto b0 = t.bytesRead();
        t.send(k);
        t.pump(Millis{1000});
        t.waitQuiet(Millis{150}, Millis{3000});
        out.bytes.push_back(static_cast<double>(t.bytesRead() - b0));
    }
}

std::string which(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

bool titleMarked(const Terminal& t, int col) {
    auto c = t.cell(2, col);
    return c.fg == 15 && c.bg == 4;
}

void aumi(const std::string& program, int keys, Figures& oneCell, Figures& highlight) {
    Terminal t;
    t.putFreshDataFile();
    if (program.empty()) {
        t.start();
    } else {
        t.startProgram(program);
    }
    if (!e2e::passTitle(t) || !t.waitFor(e2e::mainScreenUp)) {
        oneCell.note = highlight.note = "the menus did not come";
        return;
    }
    t.type("t");
    if (!t.waitFor([](const Terminal& s) { return titleMarked(s, 15); })) {
        oneCell.note = highlight.note = "the Trials menu did not open";
        return;
    }
    // F2 on the second item and F1 on the first change one digit only.
    for (int i = 0; i < keys; i += 2) {
        countKeys(t, {std::string(e2e::keys::kDown)}, highlight);
        countKeys(t, {std::string(e2e::keys::kF2)}, oneCell);
        countKeys(t, {std::string(e2e::keys::kUp)}, highlight);
        countKeys(t, {std::string(e2e::keys::kF1)}, oneCell);
    }
}

void nano(int keys, Figures& oneCell) {
    std::string bin = which("nano");
    if (bin.empty()) {
        oneCell.note = "nano is not installed";
        return;
    }
    Terminal t;
    t.putFile("page.txt", "A line of text\nanother line\n");
    t.setEnv("HOME", t.dir());
    t.startProgram(bin, {"--ignorercfiles", "page.txt"});
    if (!t.waitForText("another line", Millis{5000})) {
        oneCell.note = "nano's screen did not come";
        return;
    }
    t.send(e2e::keys::kEnd);
    // The first character marks the buffer modified in the title bar.
    countKeys(t, {"x"}, oneCell);
    oneCell.bytes.clear();
    std::vector<std::string> typed;
    for (int i = 0; i < keys; ++i) typed.emplace_back(1, static_cast<char>('a' + i % 26));
    countKeys(t, typed, oneCell);
    t.send("\x18");  // ^X, then N: leave without saving
    t.send("n");
}

void whiptail(int keys, Figures& oneCell, Figures& highlight) {
    std::string bin = which("whiptail");
    if (bin.empty()) {
        oneCell.note = highlight.note = "whiptail is not installed";
        return;
    }
    {
        Terminal t;
        t.startProgram(bin, {"--inputbox", "Name", "10", "40", "text"});
        if (!t.waitForText("text", Millis{5000})) {
            oneCell.note = "whiptail's input box did not come";
        } else {
            std::vector<std::string> typed;
            for (int i = 0; i < keys; ++i) typed.emplace_back(1, static_cast<char>('a' + i % 26));
            countKeys(t, typed, oneCell);
        }
    }
    Terminal t;
    t.startProgram(bin, {"--menu", "Trials", "15", "40", "4", "F1", "20 Per Run", "F2",
                         "30 Per Run", "F3", "40 Per Run"});
    if (!t.waitForText("30 Per Run", Millis{5000})) {
        highlight.note = "whiptail's menu did not come";
        return;
    }
    for (int i = 0; i < keys; ++i) {
        countKeys(t, {std::string(e2e::keys::kDown), std::string(e2e::keys::kUp)}, highlight);
    }
}

void print(const char* label, const Figures& f) {
    if (f.bytes.empty()) {
        std::printf("  %-34s n/a (%s)\n", label, f.note.c_str());
        return;
    }
    std::printf("  %-34s keys %3zu  bytes/key median %5.0f  min %5.0f  max %5.0f\n", label,
                f.bytes.size(), median(f.bytes), *std::min_element(f.bytes.begin(), f.bytes.end()),
                *std::max_element(f.bytes.begin(), f.bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 20;
    std::string program;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
            keys = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--keys N] [--program PATH]\n", argv[0]);
            return 2;
        }
    }
    try {
        Figures aOne, aHigh, nOne, wOne, wHigh;
        aumi(program, keys, aOne, aHigh);
        nano(keys, nOne);
        whiptail(keys, wOne, wHigh);
        std::printf("frame_bench: bytes a key costs, in an 80x25 pty (TERM=xterm-256color)\n");
        std::printf("\nOne-cell change (goal for aumi: 40 or less)\n");
        print("aumi, Trials F1/F2", aOne);
        print("nano, a character typed", nOne);
        print("whiptail, a character typed", wOne);
        std::printf("\nHighlight move\n");
        print("aumi, Trials Up/Down (2 x 16 cells)", aHigh);
        print("whiptail, menu Down/Up", wHigh);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_bench: %s\n", e.what());
        return 1;
    }
}
