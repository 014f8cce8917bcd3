/*
 * Turns a path into a source of bytes that can be read at an offset, or into a status that says
 * why not. Input that reports a length and can seek is wrapped unread and fetched on demand; other
 * input is drained into memory before the call returns. Callers check the status first, since the
 * source is set only when it is Ok, and pass a failed result on to get its message text.
 */
#include "app/InputFile.h"

#include <algorithm>
#include <utility>

namespace k2f {
namespace {

// A file or device of known length, read where the reader asks.
class HandleSource : public ByteSource {
public:
    HandleSource(std::unique_ptr<RawHandle> handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        // Also keeps the subtraction below from wrapping. With size 100, a request for 26 bytes at
        // 90 is cut to 10.
        if (offset >= size_) return {};
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        // Reads that follow on from each other skip the seek. The starting value can never equal
        // an offset below size_, so the first read always seeks.
        if (position_ != offset && !handle_->SeekTo(static_cast<std::int64_t>(offset)))
            return {0, SystemErrorCode(OwnError::InputOutput)};
        TransferResult r = handle_->Read(data, count);
        // Advances by what arrived, not by what was asked, so a short read leaves the next offset
        // right.
        position_ = offset + r.bytes;
        return {r.bytes, r.error};
    }

private:
    std::unique_ptr<RawHandle> handle_;
    std::uint64_t size_;
    std::uint64_t position_ = UINT64_MAX;  // unknown until the first read
};

// Bytes read from a pipe, owned by the source.
class HeldSource : public ByteSource {
public:
    explicit HeldSource(ByteBuffer bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        return MemorySource(bytes_.data(), bytes_.size()).ReadAt(offset, data, count);
    }
    const std::uint8_t* Contiguous() const override { return bytes_.data(); }

private:
    ByteBuffer bytes_;
};

}  // namespace

InputFile OpenInputFile(RawIo& io, const std::string& path) {
    InputFile input;
    auto handle = io.OpenForReading(path, input.error);
    if (!handle) {
        input.status = InputStatus::OpenFailed;
        return input;
    }
    const std::int64_t length = handle->Length();
    // A length alone is not enough: input that refuses the seek is treated as a pipe.
    if (length >= 0 && handle->SeekTo(0)) {
        if (length > kMaxInputFileBytes) {
            input.status = InputStatus::TooLarge;
            return input;
        }
        input.source = std::make_unique<HandleSource>(std::move(handle), static_cast<std::uint64_t>(length));
        return input;
    }

    // A pipe or terminal: read from where it stands, in steps, up to the limit.
    input.piped = true;
    constexpr std::size_t kStep = std::size_t{1} << 20;
    constexpr auto kLimit = static_cast<std::size_t>(kMaxPipedInputBytes);
    ByteBuffer bytes;
    std::size_t total = 0;
    for (;;) {
        // Asks for up to one byte past the limit, so exactly 1 GiB passes: after 1024 full steps
        // want is 1, and only a byte that really arrives makes it too large.
        const std::size_t want = std::min(kStep, kLimit + 1 - total);
        bytes.resize(total + want);
        TransferResult r = handle->Read(bytes.data() + total, want);
        total += r.bytes;
        if (r.Failed()) {
            input.status = InputStatus::ReadFailed;
            input.error = r.error;
            return input;
        }
        if (total > kLimit) {
            input.status = InputStatus::TooLarge;
            return input;
        }
        // A short read counts as the end of the input.
        if (r.bytes < want) break;
    }
    // Drops the unfilled tail of the last step, which Size() would otherwise count.
    bytes.resize(total);
    input.source = std::make_unique<HeldSource>(std::move(bytes));
    return input;
}

std::string InputFailureText(const InputFile& input, const std::string& what, const std::string& path) {
    switch (input.status) {
        case InputStatus::OpenFailed:
            return "无法打开" + what + "：" + path + "\n" + ErrorText(input.error);
        case InputStatus::TooLarge:
            return what + (input.piped ? "超过 1 GiB（从管道读入时的上限），未读取：" : "超过 4 GiB，未读取：") + path;
        case InputStatus::ReadFailed:
            return "无法读取" + what + "：" + path + "\n" + ErrorText(input.error);
        case InputStatus::Ok:
            break;
    }
    return {};
}

}  // namespace k2f
