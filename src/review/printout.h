// One printer job of the participant form: the participant lines and the
// mail-in report. Every operation is attempted even after one has failed, so
// that the job is always closed; failed() says whether any of them did, for
// the form's "PRINTER NOT READY" message.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace aumi::review {

class Printout {
  public:
    explicit Printout(platform::Printer& printer) : printer_(printer) {}

    void open() { note(printer_.open()); }
    void line(std::string_view text) { note(printer_.write(text)); }
    void close() { note(printer_.close()); }

    // True once any operation of this job has failed.
    bool failed() const { return failed_; }

  private:
    void note(bool ok) {
        if (!ok) failed_ = true;
    }

    platform::Printer& printer_;
    bool failed_ = false;
};

}  // namespace aumi::review
