// libFuzzer target for the script lexer and parser: any input must either compile or give a
// compile error with a position inside the text; programs that compile run under a budget
// of statements. Build with clang and -DDS_FUZZ=ON (see CMakeLists.txt), then run e.g.
//   ./fuzz_script -max_total_time=300 ../tests/platform/pascal/scripts

#include "platform/pascal/interpreter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ds::pascal::Interpreter in;
    in.setOutputHandler([](const QString&) {});
    in.setDialogHandler([](const QString&, int, int) { return 1; });
    if (!in.compile(text)) {
        const auto& e = in.lastError();
        if (e.message.isEmpty() || e.pos < 0 || e.pos > text.size())
            std::abort();
        return 0;
    }
    int budget = 5000;
    in.setRunLineHook([&](int) {
        if (--budget == 0)
            in.requestStop();
    });
    in.execute();
    return 0;
}
