// Writes the key decoder's fuzz seeds into a folder: one file for each row
// of the key table, each with a different read size in its first byte, and
// one with every row's bytes in a row.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/exit_status.h"
#include "platform/key_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keydecode_seeds FOLDER\n");
        return aumi::code(aumi::ExitStatus::kUsage);
    }
    const std::string folder = argv[1];
    std::string all(1, '\0');
    int n = 0;
    for (const auto& row : aumi::platform::keySequenceTable()) {
        const std::string seed = std::string(1, static_cast<char>(n)) + row.bytes;
        std::ofstream(folder + "/keys-" + std::to_string(n) + ".seed", std::ios::binary) << seed;
        all += row.bytes;
        ++n;
    }
    std::ofstream(folder + "/keys-all.seed", std::ios::binary) << all;
    return aumi::code(aumi::ExitStatus::kOk);
}
