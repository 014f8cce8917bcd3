#include "formats/InputFile.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <utility>

namespace k2f {
namespace {

// A file or device of known length, read where the reader asks.
class HandleSource : public ByteSource {
public:
    HandleSource(std::unique_ptr<RawHandle> handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        if (offset >= size_) return {};
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        if (position_ != offset && !handle_->SeekTo(static_cast<std::int64_t>(offset)))
            return {0, SystemErrorCode(OwnError::InputOutput)};
        TransferResult r = handle_->Read(data, count);
        position_ = offset + r.bytes;
        return {r.bytes, r.error};
    }

private:
    std::unique_ptr<RawHandle> handle_;
    std::uint64_t size_;
    std::uint64_t position_ = UINT64_MAX;  // unknown until the first read
};

// Bytes read from a pipe, owned by the source, in pieces of kPieceBytes (the last one
// shorter): a growing single block would be copied at every step and, while it is,
// take one and a half times the data.
class HeldSource : public ByteSource {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    explicit HeldSource(std::vector<ByteBuffer> pieces) : pieces_(std::move(pieces)) {
        for (const ByteBuffer& piece : pieces_) size_ += piece.size();
    }
    std::uint64_t Size() const override { return size_; }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        std::size_t copied = 0;
        while (copied < count && offset < size_) {
            const ByteBuffer& piece = pieces_[static_cast<std::size_t>(offset / kPieceBytes)];
            const auto into = static_cast<std::size_t>(offset % kPieceBytes);
            const std::size_t n = std::min(count - copied, piece.size() - into);
            std::memcpy(data + copied, piece.data() + into, n);
            copied += n;
            offset += n;
        }
        return {copied, 0};
    }
    // One piece is the whole input and may be viewed in place.
    const std::uint8_t* Contiguous() const override { return pieces_.size() == 1 ? pieces_[0].data() : nullptr; }

private:
    std::vector<ByteBuffer> pieces_;
    std::uint64_t size_ = 0;
};

}  // namespace

InputFile OpenInputFile(RawIo& io, const std::string& path, std::int64_t pipedLimit) {
    InputFile input;
    auto handle = io.OpenForReading(path, input.error);
    if (!handle) {
        input.status = InputStatus::OpenFailed;
        return input;
    }
    const std::int64_t length = handle->Length();
    if (length >= 0 && handle->SeekTo(0)) {
        if (length > kMaxInputFileBytes) {
            input.status = InputStatus::TooLarge;
            return input;
        }
        input.source = std::make_unique<HandleSource>(std::move(handle), static_cast<std::uint64_t>(length));
        return input;
    }

    // A pipe or terminal: read from where it stands, piece by piece, up to the limit; then
    // one byte more, into no piece, tells whether it ends there.
    input.piped = true;
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(pipedLimit, 0));
    std::vector<ByteBuffer> pieces;
    std::uint64_t total = 0;
    auto fail = [&input](int error) {
        input.status = InputStatus::ReadFailed;
        input.error = error;
        return std::move(input);
    };
    while (total < limit) {
        ByteBuffer piece(static_cast<std::size_t>(std::min<std::uint64_t>(HeldSource::kPieceBytes, limit - total)));
        TransferResult r = handle->Read(piece.data(), piece.size());
        if (r.Failed()) return fail(r.error);
        total += r.bytes;
        const bool ended = r.bytes < piece.size();
        piece.resize(r.bytes);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (ended) {
            input.source = std::make_unique<HeldSource>(std::move(pieces));
            return input;
        }
    }
    std::uint8_t past = 0;
    TransferResult r = handle->Read(&past, 1);
    if (r.Failed()) return fail(r.error);
    if (r.bytes != 0) {
        input.status = InputStatus::TooLarge;
        return input;
    }
    input.source = std::make_unique<HeldSource>(std::move(pieces));
    return input;
}

std::string InputFailureText(const InputFile& input, const std::string& what, const std::string& path) {
    switch (input.status) {
        case InputStatus::OpenFailed: return "无法打开" + what + "：" + path + "\n" + ErrorText(input.error);
        case InputStatus::TooLarge:
            return what + (input.piped ? "超过 1 GiB（从管道读入时的上限），未读取：" : "超过 4 GiB，未读取：") + path;
        case InputStatus::ReadFailed: return "无法读取" + what + "：" + path + "\n" + ErrorText(input.error);
        case InputStatus::Ok: break;
    }
    return {};
}

}  // namespace k2f
