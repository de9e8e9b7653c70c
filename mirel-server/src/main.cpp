// mirel-server entry point. Start-up is built out in the engine's own files.
#include <cstdio>

int main() {
    std::fputs("mirel-server failed: not yet able to serve\n", stderr);
    return 1;
}
