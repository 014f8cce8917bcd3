#pragma once
#include <cstddef>

#include "diskio/RawIo.h"

namespace k2f {

// What one system call of a transfer did.
struct TransferStep {
    std::size_t moved = 0;
    int error = 0;             // the system's code; 0: none
    bool interrupted = false;  // a signal stopped it before it moved anything: it is made again
};

enum class TransferDirection { Read, Write };

enum class TransferExtent {
    Whole,  // until every byte moved, the end was met (a read of 0) or a call failed
    One,    // one call that moved something, failed or met the end; only an interrupted call is made again
};

// The one loop every transfer of a system's handles goes through: step(done) makes the
// call for the bytes from done on. A read that moves nothing without an error is the end
// of the file or device, and the caller sees fewer bytes than asked with error 0. A write
// that moves nothing without an error would loop for ever: it fails with stalledWrite.
template <typename Step>
TransferResult RunTransfer(TransferDirection direction, TransferExtent extent, std::size_t count, int stalledWrite,
                           Step step) {
    TransferResult result;
    while (result.bytes < count) {
        const TransferStep call = step(result.bytes);
        if (call.interrupted && call.error == 0 && call.moved == 0) continue;
        if (call.error != 0) {
            result.error = call.error;
            break;
        }
        if (call.moved == 0) {
            if (direction == TransferDirection::Write) result.error = stalledWrite;
            break;
        }
        result.bytes += call.moved;
        if (extent == TransferExtent::One) break;
    }
    return result;
}

}  // namespace k2f
