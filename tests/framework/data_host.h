// data_host.h: a desktop host whose data folder is a test's temp folder. It
// notes every data file path the loaders ask for, relative to that folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/text.h"

class DataHost : public BBGlfwGame {
  public:
    explicit DataHost(std::string root) : root_(std::move(root)) {}
    std::string PathToFilePath(const String& path) override {
        const String prefix = u"tarvik://data/";
        if (path.compare(0, prefix.size(), prefix) != 0) return bbStringToUtf8(path);
        asked.push_back(bbStringToUtf8(path.substr(prefix.size())));
        return root_ + "/" + asked.back();
    }
    std::vector<std::string> asked;

  private:
    std::string root_;
};
