// Linked into every target: the longest input libFuzzer makes. Left alone it stops at 4,096 bytes
// (or the largest seed), short of deep nesting and of the readers' size caps. A -max_len given on
// the command line wins.
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::string_view((*argv)[i]).starts_with("-max_len=")) return 0;
    static std::string option = "-max_len=" + std::to_string(KORVELLA_FUZZ_MAX_LEN);
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, option.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}
