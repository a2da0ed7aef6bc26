// Runs the disc authoring programs through QProcess: an argument list, never a shell.
#include "app/check/tool_run.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace albrava {

// Looks up programs on PATH and runs one to its end while the caller waits. RunTool reports a
// failed start, a stop or an exit code in its result, and gathers output while it polls, so text
// read before a stop is kept.
bool HaveTool(const std::string& program) {
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

ToolResult RunTool(const ToolRun& run, const std::function<bool()>& stop) {
    ToolResult result;
    QProcess process;
    QStringList args;
    for (const std::string& a : run.args) args << QString::fromStdString(a);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With the null device as input, a program that asks a question reads end of file and doesn't
    // wait for the terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!run.workDir.empty()) process.setWorkingDirectory(QString::fromStdString(run.workDir));
    if (!run.env.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : run.env)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        process.setProcessEnvironment(env);
    }
    process.start(QString::fromStdString(run.program), args);
    if (!process.waitForStarted(-1)) {
        result.output = process.errorString().toStdString();
        return result;
    }
    result.started = true;
    // Short waits, so that a stop request ends the program within a moment.
    while (!process.waitForFinished(100)) {
        result.output += process.readAll().toStdString();
        // waitForFinished also returns false once the process has ended, so this test is what
        // leaves the loop then.
        if (process.state() == QProcess::NotRunning) break;
        if (stop && stop()) {
            process.kill();
            process.waitForFinished(-1);
            result.stopped = true;
            break;
        }
    }
    result.output += process.readAll().toStdString();
    // A crash counts as -1, whatever exitCode() holds, so Ok() is false.
    if (!result.stopped)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

}  // namespace albrava
