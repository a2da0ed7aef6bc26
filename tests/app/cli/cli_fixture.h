// Runs the real albrava executable in a private data folder, for the command-line tests.
#pragma once

#include "../store/temp_dir.h"

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The locale settings of an English and of a Chinese user, nothing else set.
constexpr const char* kEnglishUser = "ALBRAVA_LANG= LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8";
constexpr const char* kChineseUser = "ALBRAVA_LANG= LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8";

// Whether `s` holds a CJK ideograph (U+4E00..U+9FFF: three UTF-8 bytes led by E4..E9).
inline bool hasChinese(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0xE4 && c <= 0xE9) return true;
    return false;
}

struct Result {
    int code = -1;
    std::string out, err;
};

struct CliFixture : ::testing::Test {
    TempDir home, files;
    // Environment settings before the program: the language is fixed, whatever the caller's locale.
    std::string language = "ALBRAVA_LANG=zh";

    // Runs the program with the given arguments (already quoted), stdin from /dev/null.
    Result run(const std::string& args) {
        std::string errFile = (files.path / "stderr.txt").string();
        std::string cmd = "ALBRAVA_HOME='" + home.path.string() + "' " + language + " '" +
                          std::getenv("ALBRAVA_EXE") + "' " + args + " </dev/null 2>'" + errFile + "'";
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

    // Starts an import of twelve pictures of the given size into `album` in the background.
    pid_t startImport(const std::string& album, int width, int height) {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(qRgb(90, 120, 150));
        std::string list;
        for (int i = 0; i < 12; ++i) {
            std::string p = (files.path / ("p" + std::to_string(i) + ".png")).string();
            img.save(QString::fromStdString(p));
            list += " '" + p + "'";
        }
        std::string cmd = "ALBRAVA_HOME='" + home.path.string() + "' exec '" + std::getenv("ALBRAVA_EXE") +
                          "' album import-pictures '" + album + "'" + list + " >/dev/null 2>&1";
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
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
