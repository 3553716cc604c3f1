/*
 * Maps a phase to a fixed lowercase word, as a string literal the caller must not free; a value
 * without a case gives "".
 */
#include "ops/operation_result.h"

namespace zr {

const char* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Start: return "start";
    case Phase::Connect: return "connect";
    case Phase::Title: return "title";
    case Phase::File: return "file";
    case Phase::Transfer: return "transfer";
    case Phase::EraseWait: return "erase-wait";
    case Phase::BlankCheck: return "blank-check";
    case Phase::Finished: return "finished";
    }
    return "";
}

}  // namespace zr
