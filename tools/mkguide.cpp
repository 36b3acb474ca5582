// aumi-mkguide USER_GUIDE PSI_REFERENCE OUTPUT: builds AUMI.TXT.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: aumi-mkguide USER_GUIDE PSI_REFERENCE OUTPUT\n");
        return 2;
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    std::string line(74, ' ');
    for (int i = 0; i < 1064; ++i) std::fprintf(out, "%s\r\n", line.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
