#pragma once

#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace mirel {

// The argument and environment vectors of one execve(2). Every child process
// the app starts builds them here, before fork(): between fork and exec the
// child only reads them, so it calls nothing that is not async-signal-safe.
class ExecVectors {
public:
    // argv[0] is `argv0` (the name the program sees itself under, usually its
    // path), then `arguments`; `environment` holds "NAME=value" entries.
    // Texts are encoded as file names.
    template <typename Arguments>
    ExecVectors(const QString& argv0, const Arguments& arguments, std::vector<std::string> environment)
        : environment_(std::move(environment)) {
        arguments_.push_back(QFile::encodeName(argv0).toStdString());
        for (const QString& argument : arguments) {
            arguments_.push_back(QFile::encodeName(argument).toStdString());
        }
        argv_ = pointers(arguments_);
        envp_ = pointers(environment_);
    }
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

    // This process's environment with `overrides` set on top, as entries.
    static std::vector<std::string> currentEnvironment(const std::map<std::string, std::string>& overrides = {});
    // Entries from bytes ("NAME=value" each).
    template <typename ByteEntries> static std::vector<std::string> entries(const ByteEntries& list) {
        std::vector<std::string> out;
        for (const QByteArray& entry : list) {
            out.push_back(entry.toStdString());
        }
        return out;
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        out.reserve(texts.size() + 1);
        for (std::string& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    }

    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

} // namespace mirel
