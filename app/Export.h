#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace k2f {

// ExportChunkSize: the largest single read and write of an export.
inline constexpr std::int64_t kExportChunkSize = 16 * 1024 * 1024;

// The closing message of an export names at most this many rows that were not copied in
// full and counts the rest; ExportReport::problems holds them all.
inline constexpr std::size_t kExportMessageRowLimit = 40;

// The file that SaveSeparately writes row `row` (0-based position) to: "_" + row goes in
// front of the extension of the last path component only ("/out/a.bin/x.bin" row 0 gives
// "/out/a.bin/x_0.bin"); a name without an extension gets "_" + row at its end.
std::string SeparateOutputName(const std::string& chosenPath, std::int32_t row);

// "512 字节", "1.5 KiB", "16.0 MiB", "1.0 GiB": sizes for captions and messages.
std::string FormatByteCount(std::int64_t bytes);

}  // namespace k2f
