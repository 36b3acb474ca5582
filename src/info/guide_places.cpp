#include "info/guide.h"

// The installed data folder comes from the build (the install prefix), and
// only this file is compiled with it.
#ifndef AUMI_DATA_DIR
#error "AUMI_DATA_DIR must name the installed data folder"
#endif

namespace aumi::info {

const std::string& guideDataFolder() {
    static const std::string folder = AUMI_DATA_DIR;
    return folder;
}

const std::vector<std::string>& guidePlaces() {
    static const std::vector<std::string> places = {kGuideFileName,
                                                    guideDataFolder() + "/" + kGuideFileName};
    return places;
}

}  // namespace aumi::info
