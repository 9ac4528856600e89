#include "platform/pascal/stackguard.h"

#include <algorithm>
#include <cstddef>

#if defined(__linux__)
#include <pthread.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace ds::pascal {

namespace {

// A quarter of the stack, at most 1 MB, is kept for the host code called from the deepest
// script call.
std::size_t reserveFor(std::size_t size) {
    return std::min<std::size_t>(size / 4, std::size_t(1) << 20);
}

} // namespace

const char* scriptStackFloor() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
        pthread_attr_destroy(&attr);
        const char* end = static_cast<const char*>(low);
        if (known && size > 0 && end < here)
            return end + reserveFor(size);
    }
#elif defined(_WIN32)
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    if (low && reinterpret_cast<const char*>(low) < here)
        return reinterpret_cast<const char*>(low) + reserveFor(high - low);
#endif
    // Unknown bounds: allow 512 KB below the start of the run.
    constexpr std::size_t budget = std::size_t(512) << 10;
    return reinterpret_cast<std::size_t>(here) > budget ? here - budget : nullptr;
}

} // namespace ds::pascal
