#pragma once

// A workspace root for the file and shell tools, next to an outside folder,
// with links that lead in and out of it: inner.txt, sub/, out -> outside,
// leak.txt -> outside/secret.txt, alias.txt -> inner.txt, dangling.txt ->
// outside/not-yet.txt, subalias -> sub, gone -> outside/gone, and a sibling
// folder "ws-sibling" whose name starts like the root's.

#include <filesystem>

#include "TempDir.h"

namespace mirel_server::test_support {

struct Workspace {
    mirel::testing::TempDir outer{"sbx"};
    std::filesystem::path root = std::filesystem::canonical(outer.path()) / "ws";
    std::filesystem::path outside = std::filesystem::canonical(outer.path()) / "outside";
    Workspace() {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
        mirel::testing::writeFile(outside / "secret.txt", "secret");
        mirel::testing::writeFile(root / "inner.txt", "inner");
        std::filesystem::create_directories(root / "sub");
        std::filesystem::create_directory_symlink(outside, root / "out");
        std::filesystem::create_symlink(outside / "secret.txt", root / "leak.txt");
        std::filesystem::create_symlink(root / "inner.txt", root / "alias.txt");
        std::filesystem::create_symlink(outside / "not-yet.txt", root / "dangling.txt");
        std::filesystem::create_directory_symlink(root / "sub", root / "subalias");
        std::filesystem::create_directory_symlink(outside / "gone", root / "gone");
        std::filesystem::create_directories(outer.path() / "ws-sibling");
    }
};

} // namespace mirel_server::test_support
