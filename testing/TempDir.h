#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mirel::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object dies. Short paths so that socket paths inside stay under 104 bytes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "mt");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A temporary HOME: sets HOME (and XDG_* folders inside it) for this process
// and restores the old values on destruction. Child processes started after
// it inherit the new HOME.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Writes a whole file (creating parent folders); throws on failure.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file; throws when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// The copies of `file` set aside beside it ("<name>.corrupt-<UTC time>..."),
// sorted by name.
std::vector<std::filesystem::path> setAsideCopies(const std::filesystem::path& file);

} // namespace mirel::testing
