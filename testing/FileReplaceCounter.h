#pragma once

#include <filesystem>
#include <string>

namespace mirel::testing {

// Counts the times a file is put in place (written and closed, or moved in
// by a rename, as an atomic write does) from construction on, through
// inotify on its folder. The folder must exist.
//
//   FileReplaceCounter writes(layoutPath);
//   ... toggle a pane ...
//   EXPECT_EQ(writes.count(), 1);
class FileReplaceCounter {
public:
    explicit FileReplaceCounter(const std::filesystem::path& path);
    ~FileReplaceCounter();
    FileReplaceCounter(const FileReplaceCounter&) = delete;
    FileReplaceCounter& operator=(const FileReplaceCounter&) = delete;

    // Replacements seen so far (reads the events pending now).
    int count();

private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

} // namespace mirel::testing
