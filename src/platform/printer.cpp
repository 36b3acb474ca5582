#include "platform/printer.h"

#include <cstdio>
#include <string>

namespace aumi::platform {

namespace {

// Appends each report to a file.
class FilePrinter : public Printer {
public:
    explicit FilePrinter(std::string path) : path_(std::move(path)) {}
    ~FilePrinter() override {
        if (f_) std::fclose(f_);
    }
    bool open() override {
        f_ = std::fopen(path_.c_str(), "ab");
        return f_ != nullptr;
    }
    bool write(std::string_view text) override {
        if (!f_) return false;
        return std::fwrite(text.data(), 1, text.size(), f_) == text.size();
    }
    bool close() override {
        if (!f_) return false;
        bool ok = std::fflush(f_) == 0;
        ok = std::fclose(f_) == 0 && ok;
        f_ = nullptr;
        return ok;
    }

private:
    std::string path_;
    FILE* f_ = nullptr;
};

}  // namespace

std::unique_ptr<Printer> makePrinter(const char* setting) {
    std::string s = setting ? setting : "";
    if (s.rfind("file:", 0) == 0) return std::make_unique<FilePrinter>(s.substr(5));
    return std::make_unique<FilePrinter>("AUMI.PRN");
}

}  // namespace aumi::platform
