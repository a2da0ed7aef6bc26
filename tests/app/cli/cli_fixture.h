// Runs the real albrava executable in a private data folder, for the command-line tests.
#pragma once

#include "../store/temp_dir.h"

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

struct CliFixture : ::testing::Test {
    TempDir home, files;

    // Runs the program with the given arguments (already quoted), stdin from /dev/null.
    Result run(const std::string& args) {
        std::string errFile = (files.path / "stderr.txt").string();
        std::string cmd = "ALBRAVA_HOME='" + home.path.string() + "' '" + std::getenv("ALBRAVA_EXE") + "' " +
                          args + " </dev/null 2>'" + errFile + "'";
        Result r;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        auto e = readBytes(errFile);
        r.err.assign(e.begin(), e.end());
        return r;
    }

    std::string picture(const std::string& name) {
        QImage img(16, 12, QImage::Format_RGB32);
        img.fill(qRgb(1, 2, 3));
        std::string path = (files.path / name).string();
        img.save(QString::fromStdString(path));
        return "'" + path + "'";
    }
};

}  // namespace
