// One libFuzzer target: MIRELO_FUZZ_TARGET names the entry of FuzzEntries it drives.
#include "FuzzEntries.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
const mirelo::fuzz::Target *s_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    mirelo::fuzz::initialize(argc, argv);
    s_target = mirelo::fuzz::target(QString::fromLatin1(MIRELO_FUZZ_TARGET));
    if (!s_target) {
        std::fprintf(stderr, "unknown fuzz target %s\n", MIRELO_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A copy, so that a parser reading past the end is caught by the address checker.
    s_target->run(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
