#include "structure/Walk.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace k2f::structure {

ByteRangeSource::Got MemoryRanges::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset >= size_) return {};
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(out, data_ + offset, bytes);
    return {bytes, false};
}

Walk::Walk(ByteRangeSource& source, std::uint64_t maxLength)
    : source_(source), limit_(std::min(source.Size(), maxLength)) {}

Walk::~Walk() = default;

void Walk::Seed(const std::uint8_t* data, std::size_t size) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_));
    view_ = data;
    windowStart_ = 0;
    windowBytes_ = size;
    nextFetch_ = std::max(nextFetch_, size * 2);
}

bool Walk::Fill(std::uint64_t offset, std::size_t count) {
    // Read ahead from the offset, more each time the walk reads on, never past the bound:
    // a small file costs one small read, a long scan few large ones.
    std::size_t want = std::max(count, nextFetch_);
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit_ - offset));
    if (want > capacity_) {
        window_.reset(new std::uint8_t[want]);  // not zeroed: only bytes read are looked at
        capacity_ = want;
    }
    view_ = window_.get();
    windowStart_ = offset;
    windowBytes_ = 0;
    const ByteRangeSource::Got got = source_.ReadAt(offset, window_.get(), want);
    windowBytes_ = std::min(got.bytes, want);
    nextFetch_ = std::min<std::size_t>(nextFetch_ * 2, std::size_t{1} << 18);
    if (windowBytes_ >= count) return true;
    cutAt_ = offset + windowBytes_;
    cutWhy_ = got.unreadable ? "无法读取的扇区" : "源在此结束";
    return false;
}

const std::uint8_t* Walk::Bytes(std::uint64_t offset, std::size_t count) {
    if (count > kMaxView) {
        cutAt_ = offset;
        cutWhy_ = "结构的字段过大";
        return nullptr;
    }
    if (offset > limit_ || count > limit_ - offset) {
        if (limit_ < source_.Size()) {
            cutAt_ = limit_;
            cutWhy_ = "超过该格式的最大长度";
            return nullptr;
        }
        // The bound is the source's end: read up to it, so an unreadable area before it is named.
        if (offset < limit_ && !Fill(offset, static_cast<std::size_t>(limit_ - offset))) return nullptr;
        cutAt_ = limit_;
        cutWhy_ = "源在此结束";
        return nullptr;
    }
    if (offset >= windowStart_ && offset - windowStart_ <= windowBytes_ &&
        count <= windowBytes_ - (offset - windowStart_))
        return view_ + (offset - windowStart_);
    if (!Fill(offset, count)) return nullptr;
    return view_;
}

const std::uint8_t* Walk::Upto(std::uint64_t offset, std::size_t count, std::size_t& got) {
    got = 0;
    if (count == 0 || offset >= limit_) return Bytes(offset, 1);  // names why nothing is there
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, limit_ - offset));
    if (offset < windowStart_ || offset - windowStart_ >= windowBytes_) {
        if (!Fill(offset, 1)) return nullptr;
    }
    got = std::min<std::size_t>(count, windowBytes_ - static_cast<std::size_t>(offset - windowStart_));
    return view_ + (offset - windowStart_);
}

bool Walk::Each(std::uint64_t offset, std::uint64_t length,
                const std::function<bool(const std::uint8_t*, std::size_t)>& piece) {
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece));
        const std::uint8_t* bytes = Bytes(offset, n);
        if (bytes == nullptr) return false;
        if (!piece(bytes, n)) return false;
        offset += n;
        length -= n;
    }
    return true;
}

Finding Walk::End(std::uint64_t length) const {
    if (damaged_) return {type, Verdict::Truncated, length, damageAt_, damageWhy_};
    return {type, Verdict::Complete, length, 0, {}};
}

Finding Walk::Broken(std::uint64_t offset, std::string problem) const {
    offset = std::min(offset, limit_);  // a field that points past the bytes breaks where they end
    if (damaged_ && damageAt_ < offset) return {type, Verdict::Truncated, offset, damageAt_, damageWhy_};
    return {type, Verdict::Truncated, offset, offset, std::move(problem)};
}

Finding Walk::Cut() const {
    if (damaged_ && damageAt_ < cutAt_) return {type, Verdict::Truncated, cutAt_, damageAt_, damageWhy_};
    return {type, Verdict::Truncated, cutAt_, cutAt_, cutWhy_};
}

void Walk::Damage(std::uint64_t offset, std::string problem) {
    if (damaged_) return;
    damaged_ = true;
    damageAt_ = offset;
    damageWhy_ = std::move(problem);
}

namespace {

// One inflate state per thread, reset for each stream: setting one up and its 32 KiB window
// costs more than inflating a small entry.
struct InflateState {
    z_stream stream{};
    bool ready = false;
    std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[1 << 16]};
    InflateState() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~InflateState() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

Inflated InflateAt(Walk& walk, std::uint64_t offset, std::uint64_t maxIn) {
    Inflated result;
    static thread_local InflateState state;
    if (!state.ready || inflateReset(&state.stream) != Z_OK) {
        result.status = Inflated::Status::Broken;
        return result;
    }
    z_stream& stream = state.stream;
    std::uint8_t* const out = state.out.get();
    std::uint32_t crc = 0;
    std::uint64_t consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (consumed >= maxIn) break;
        // What the window holds first: the stream's end is not known, and a small file's
        // stream is all in the first read.
        std::size_t n = 0;
        const std::uint8_t* in = walk.Upto(
            offset + consumed, static_cast<std::size_t>(std::min<std::uint64_t>(maxIn - consumed, 1 << 16)), n);
        if (in == nullptr) break;
        stream.next_in = const_cast<Bytef*>(in);
        stream.avail_in = static_cast<uInt>(n);
        while (stream.avail_in > 0 && status != Z_STREAM_END) {
            stream.next_out = out;
            stream.avail_out = 1 << 16;
            status = inflate(&stream, Z_NO_FLUSH);
            const std::size_t made = (1 << 16) - stream.avail_out;
            crc = Crc32(crc, out, made);
            result.produced += made;
            if (status != Z_OK && status != Z_STREAM_END) break;
        }
        consumed += n - stream.avail_in;
        if (status != Z_OK && status != Z_STREAM_END) break;
    }
    // The bytes before the stream's end flow through even when a later piece could not be read.
    result.consumed = consumed;
    result.crc = crc;
    if (status == Z_STREAM_END)
        result.status = Inflated::Status::Ended;
    else if (status != Z_OK && status != Z_BUF_ERROR)
        result.status = Inflated::Status::Broken;
    // The input allowed ran out before the stream ended: cut if the bound is the walk's,
    // broken if the bytes go on (a stream longer than its entry says).
    else if (consumed >= maxIn && walk.Bytes(offset + consumed, 1) != nullptr)
        result.status = Inflated::Status::Broken;
    else
        result.status = Inflated::Status::Cut;
    return result;
}

}  // namespace k2f::structure
