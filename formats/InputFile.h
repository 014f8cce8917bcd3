#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "formats/ByteSource.h"
#include "diskio/RawIo.h"

namespace k2f {

// A position or PXT file of known size is read piece by piece, so it may be large; one
// that cannot seek (a pipe, standard input) is held in memory and so is kept smaller.
inline constexpr std::int64_t kMaxInputFileBytes = std::int64_t{4} << 30;
inline constexpr std::int64_t kMaxPipedInputBytes = std::int64_t{1} << 30;

// The title of the readers' message boxes.
inline constexpr const char* kReaderTitle = "Kestrand";

// Memory set aside while a reader fills the list and given back when an allocation
// fails, so that the message saying so and the steps after it still find some.
class ReaderMemoryReserve {
public:
    ReaderMemoryReserve() : bytes_(new char[kBytes]) {}
    void Release() { bytes_.reset(); }

private:
    static constexpr std::size_t kBytes = std::size_t{1} << 20;
    std::unique_ptr<char[]> bytes_;
};

enum class InputStatus { Ok, OpenFailed, TooLarge, ReadFailed };

struct InputFile {
    InputStatus status = InputStatus::Ok;
    int error = 0;       // errno of an open or read that failed
    bool piped = false;  // read whole into memory: its length was not known
    std::unique_ptr<ByteSource> source;
};

// Opens a reader's input read-only through the seam. A file is read later, through the
// source, as the reader needs it; a pipe is read to its end now (nothing is kept from a
// read that failed), holding at most pipedLimit bytes: one byte more is refused as too
// large. A file that shrinks meanwhile ends where its bytes end.
InputFile OpenInputFile(RawIo& io, const std::string& path, std::int64_t pipedLimit = kMaxPipedInputBytes);

// The message for an input that could not be opened or read: which file (`what` names
// its kind), and why.
std::string InputFailureText(const InputFile& input, const std::string& what, const std::string& path);

}  // namespace k2f
