#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineRows.h"
#include "hits/HitList.h"
#include "formats/PxtCodec.h"

namespace k2f {

class Host;
class RawIo;
struct InputFile;
enum class MessageIcon;

// What list, pos and domain write of the hits they read.
enum class StreamedText { Pxt, PositionFile, DomainMapfile };

struct StreamRequest {
    StreamedText text = StreamedText::Pxt;
    std::vector<std::string> files;  // position files, or one PXT file
    bool pxtFile = false;            // files holds one PXT file
    // The rows written by sequence number ("1,3,7-9"); every row without.
    std::optional<std::string> rows;
    // An output that cannot take back what it was given (standard output): every input is
    // read through once before the first byte, so that a read that fails writes nothing.
    bool readBeforeWriting = false;
    std::int64_t rowLimit = kMaxHitListRows;
};

// The hits of position files or of a PXT file written as they are read, each sized by
// the one after it as the window's list sizes them, without a list: the same bytes and
// the same messages (on the host, as the window's loads give them) as loading the files
// into the list and writing that, in memory that does not grow with the files.
class HitStream {
public:
    HitStream(RawIo& io, Host& host, StreamRequest request);
    ~HitStream();
    HitStream(const HitStream&) = delete;
    HitStream& operator=(const HitStream&) = delete;

    // Opens the inputs and reads what must be known before the first byte: the headers,
    // and where needed the counts of rows. False when nothing is to be written: an input
    // failed (said on the host, with what the loads before it say) or the rows cannot be
    // used (RowsProblem, after the loads' messages).
    bool Prepare();
    // After Prepare: reads the inputs and writes the text to the sink. False when the sink
    // failed or an input failed on this reading (InputFailed; said on the host).
    bool Write(const PxtEncoder::Sink& sink);

    bool InputFailed() const { return inputFailed_; }
    const std::string& RowsProblem() const { return rowsProblem_; }
    // Cells whose tabs and line breaks were written as spaces (PXT).
    std::uint64_t CellsWithBreaksReplaced() const { return cellsReplaced_; }
    // Rows a position file cannot hold: offsets of 2^48 bytes or more.
    std::int64_t RowsLeftOut() const { return rowsLeftOut_; }

    struct Row;
    class RowSink;

private:
    struct Input;
    bool Read(bool speak, RowSink& rows);
    // The input's bytes: a pipe's, held since it was read, or the file opened again now,
    // as each load opens its file in its turn and never all of them at once.
    InputFile& Opened(Input& in, InputFile& reopened);
    bool ReadPositionFiles(bool speak, RowSink& rows);
    bool ReadPxtFile(bool speak, RowSink& rows);
    void Say(bool speak, const std::string& text, MessageIcon icon);
    bool Selected(std::int64_t number) const;

    RawIo& io_;
    Host& host_;
    StreamRequest request_;
    std::vector<RowRange> ranges_;
    std::vector<std::unique_ptr<Input>> inputs_;
    std::uint64_t rowsWritten_ = 0;  // of a position file: known before it is begun
    bool inputFailed_ = false;
    std::string rowsProblem_;
    std::uint64_t cellsReplaced_ = 0;
    std::int64_t rowsLeftOut_ = 0;
};

}  // namespace k2f
