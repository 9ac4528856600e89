#pragma once
// How deep the machine stack of the running thread may grow before a script call is refused.
// The count of script calls alone does not bound it: every nested statement of a routine
// (for, case, try ...) adds frames of the evaluator to each call.

namespace ds::pascal {

// The lowest stack address a script call may start at on the calling thread: the thread's
// stack end plus a reserve for the host code a script calls (dialogs, files, Qt).
const char* scriptStackFloor();

// The frame address of the caller, compared against the floor (the stack grows downward).
inline bool belowStackFloor(const char* floor) {
    return floor && static_cast<const char*>(__builtin_frame_address(0)) < floor;
}

} // namespace ds::pascal
